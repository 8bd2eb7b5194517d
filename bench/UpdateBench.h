#pragma once

// Installs a signed release of `megabytes` MB of random content from a local
// HTTPS server into a temporary package and prints the timings.
int updateBench(int megabytes);
