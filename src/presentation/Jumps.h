#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

// The history of the jumps a presenter made by following links, as a
// browser keeps it: back returns to where a jump was made from, forward
// goes again where back came from, and a new jump drops what lay forward.
// Page turns by keys are no jumps.
class Jumps final {
public:
    // No history is kept longer than this: the oldest jumps go first.
    static constexpr size_t limit = 256;

    // A jump away from page `from`.
    void jumped(qint64 from)
    {
        push(back_, from);
        forward_.clear();
    }
    // Where back leads from page `current`, which forward then returns to;
    // nothing with no history.
    std::optional<qint64> back(qint64 current) { return step(back_, forward_, current); }
    std::optional<qint64> forward(qint64 current) { return step(forward_, back_, current); }

    bool canGoBack() const { return !back_.empty(); }
    bool canGoForward() const { return !forward_.empty(); }

private:
    static void push(std::vector<qint64>& stack, qint64 page)
    {
        if (stack.size() >= limit)
            stack.erase(stack.begin());
        stack.push_back(page);
    }
    static std::optional<qint64> step(std::vector<qint64>& from, std::vector<qint64>& to, qint64 current)
    {
        if (from.empty())
            return std::nullopt;
        const qint64 target = from.back();
        from.pop_back();
        push(to, current);
        return target;
    }

    std::vector<qint64> back_;
    std::vector<qint64> forward_;
};
