// Prints what a presenter needs to know about a PDF: page sizes, page
// labels (the /PageLabels number tree and the label of every page) and
// every link annotation with its rectangle and action, named
// destinations resolved to page numbers.
// Run with MuPDF's tool:  mutool run labels-and-links.js FILE.pdf
var doc = new PDFDocument(scriptArgs[0]);
// MuPDF's get() gives undefined for a missing key: these give null, and
// test kinds without tripping over it.
function g(o, k) { var v = o ? o.get(k) : undefined; return v === undefined ? null : v.resolve(); }
function isArr(v) { return v != null && v.isArray(); }
function isDict(v) { return v != null && v.isDictionary(); }
function isNum(v) { return v != null && v.isNumber(); }
function isNam(v) { return v != null && v.isName(); }
function num(x) { return Math.round(x * 1000) / 1000; }
var root = doc.getTrailer().get("Root");

// Page objects in order, each known by its object number, with the boxes
// they inherit.
var pages = [];
var pageIndex = {};
function walkPages(node, inherited) {
	var boxes = {};
	for (var k in inherited) boxes[k] = inherited[k];
	["MediaBox", "CropBox"].forEach(function (key) {
		var v = g(node, key);
		if (isArr(v)) boxes[key] = v.resolve().toString();
	});
	var kids = g(node, "Kids");
	if (isArr(kids)) {
		for (var i = 0; i < kids.length; i++) walkPages(kids.get(i), boxes);
	} else {
		pageIndex[node.asIndirect()] = pages.length;
		pages.push({ obj: node, boxes: boxes });
	}
}
walkPages(g(root, "Pages"), {});

// Number and name trees, flattened.
function walkTree(node, key, out) {
	node = node.resolve();
	var entries = g(node, key);
	if (isArr(entries))
		for (var i = 0; i + 1 < entries.length; i += 2)
			out.push([entries.get(i), entries.get(i + 1)]);
	var kids = g(node, "Kids");
	if (isArr(kids))
		for (var j = 0; j < kids.length; j++) walkTree(kids.get(j), key, out);
	return out;
}

function roman(n) {
	var r = "", t = [[1000,"m"],[900,"cm"],[500,"d"],[400,"cd"],[100,"c"],[90,"xc"],
		[50,"l"],[40,"xl"],[10,"x"],[9,"ix"],[5,"v"],[4,"iv"],[1,"i"]];
	for (var i = 0; i < t.length; i++) while (n >= t[i][0]) { r += t[i][1]; n -= t[i][0]; }
	return r;
}
function letters(n) { // a..z, aa..zz, ...
	var c = String.fromCharCode(97 + (n - 1) % 26), s = "";
	for (var i = 0; i <= Math.floor((n - 1) / 26); i++) s += c;
	return s;
}
function text(o) { return o != null && o.isString() ? o.asString() : ""; }

var labels = [];
var labelTree = g(root, "PageLabels");
if (isDict(labelTree)) {
	var ranges = walkTree(labelTree, "Nums", []);
	print("PageLabels /Nums:");
	ranges.forEach(function (r) {
		var d = r[1].resolve();
		print("  " + r[0].asNumber() + " " + d.toString().replace(/\s+/g, " ") +
			"  (S " + (isNam(g(d, "S")) ? g(d, "S").asName() : "-") +
			", P \"" + text(g(d, "P")) + "\", St " + (isNum(g(d, "St")) ? g(d, "St").asNumber() : 1) + ")");
	});
	var past = ranges.filter(function (r) { return r[0].asNumber() >= pages.length; }).length;
	if (past) print("  (" + past + " of these start past the last page)");
	for (var p = 0; p < pages.length; p++) {
		var range = null;
		ranges.forEach(function (r) { if (r[0].asNumber() <= p) range = r; });
		if (!range) { labels.push(String(p + 1)); continue; }
		var d = range[1].resolve();
		var st = isNum(g(d, "St")) ? g(d, "St").asNumber() : 1;
		var n = st + p - range[0].asNumber();
		var s = isNam(g(d, "S")) ? g(d, "S").asName() : "";
		var digits = s == "D" ? String(n) : s == "r" ? roman(n) : s == "R" ? roman(n).toUpperCase()
			: s == "a" ? letters(n) : s == "A" ? letters(n).toUpperCase() : "";
		labels.push(text(g(d, "P")) + digits);
	}
} else {
	print("PageLabels: none");
	for (var q = 0; q < pages.length; q++) labels.push(String(q + 1));
}

// Named destinations, from the name tree and the older /Dests dictionary.
var dests = {};
var names = g(root, "Names");
if (isDict(names) && isDict(g(names, "Dests")))
	walkTree(g(names, "Dests"), "Names", []).forEach(function (e) { dests[text(e[0])] = e[1]; });
if (isDict(g(root, "Dests")))
	g(root, "Dests").forEach(function (v, k) { dests[k] = v; });

function explicitDest(d) {
	d = d.resolve();
	if (d.isDictionary()) d = g(d, "D").resolve();
	if (!d.isArray()) return "?" + d.toString();
	var page = d.get(0);
	var where = page.isIndirect() ? "page " + (pageIndex[page.asIndirect()] + 1) : "page index " + page.toString();
	var rest = [];
	for (var i = 1; i < d.length; i++) {
		var e = d.get(i); // undefined for a null
		rest.push(e === undefined ? "null" : e.isNumber() ? String(num(e.asNumber())) : e.toString());
	}
	return where + " [" + rest.join(" ") + "]";
}
function destText(d) {
	d = d.resolve();
	if (d.isString() || d.isName()) {
		var key = d.isString() ? d.asString() : d.asName();
		var target = dests[key];
		return "named \"" + key + "\" -> " + (target ? explicitDest(target) : "UNRESOLVED");
	}
	return "explicit " + explicitDest(d);
}
function actionText(a) {
	a = a.resolve();
	var s = g(a, "S").asName();
	if (s == "GoTo") return "GoTo " + destText(g(a, "D"));
	if (s == "URI") return "URI " + g(a, "URI").asString();
	if (s == "Named") return "Named /" + g(a, "N").asName();
	if (s == "Launch" || s == "GoToR") {
		var f = g(a, "F").resolve();
		var fs = f.isString() ? f.asString() : f.toString();
		return s + " file \"" + fs + "\"" + (g(a, "D") == null ? "" : " D " + g(a, "D").resolve().toString());
	}
	return s + " " + a.toString();
}
print("Pages: " + pages.length);
for (var i = 0; i < pages.length; i++) {
	var pg = pages[i];
	var line = "page " + (i + 1) + " label \"" + labels[i] + "\" MediaBox " + pg.boxes.MediaBox;
	if (pg.boxes.CropBox) line += " CropBox " + pg.boxes.CropBox;
	var annots = g(pg.obj, "Annots");
	var count = isArr(annots) ? annots.length : 0;
	print(line + ", " + count + " annotation(s)");
	for (var j = 0; j < count; j++) {
		var an = annots.get(j).resolve();
		var r = g(an, "Rect");
		var rect = "[" + [0, 1, 2, 3].map(function (k) { return num(r.get(k).asNumber()); }).join(" ") + "]";
		var sub = g(an, "Subtype").asName();
		var act = isDict(g(an, "A")) ? actionText(g(an, "A"))
			: g(an, "Dest") != null ? "Dest " + destText(g(an, "Dest")) : "(no action)";
		print("  " + sub + " " + rect + " " + act);
	}
}
