// Runs a harness over files and folders of files, as libFuzzer does when it is
// given files, for builds without libFuzzer: every build checks that no input
// kept in a corpus breaks a promise again. Every input is run, and every one
// that fails is named at the end.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// A folder's files in a fixed order, so that a failure repeats as it was.
bool collect(const std::filesystem::path& path, std::vector<std::filesystem::path>& inputs)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
            if (entry.is_regular_file(error))
                found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
        return !error;
    }
    if (std::filesystem::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    return false;
}

// In a child of its own, so that nothing one input leaves behind (a drawing
// thread given up on that still runs, memory it still takes) is charged to
// the next, and a crash names its input and lets the others run. True when
// the child ran to the end.
bool runOne(const std::vector<char>& bytes, unsigned timeLimit)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return false;
    }
    if (child == 0) {
        ::alarm(timeLimit);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // Through the exit handlers: the leak check runs there.
        std::exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        std::fprintf(stderr, "  FAILED: still running after %u s\n", timeLimit);
    else if (WIFSIGNALED(status))
        std::fprintf(stderr, "  FAILED: %s\n", strsignal(WTERMSIG(status)));
    else
        std::fprintf(stderr, "  FAILED: exit status %d\n", WEXITSTATUS(status));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    unsigned timeLimit = 120;
    std::vector<std::string> skipped;
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::sscanf(argv[i], "-timeout=%u", &timeLimit) == 1)
            continue;
        if (std::strncmp(argv[i], "-skip=", 6) == 0) {
            skipped.emplace_back(argv[i] + 6);
            continue;
        }
        if (!collect(argv[i], inputs)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    // Inputs known to fail until a fix elsewhere, named so that they are not forgotten.
    for (const std::string& name : skipped) {
        const auto named = [&](const std::filesystem::path& input) { return input.filename() == name; };
        if (std::none_of(inputs.begin(), inputs.end(), named)) {
            std::fprintf(stderr, "%s: -skip=%s names no input\n", argv[0], name.c_str());
            return 2;
        }
        inputs.erase(std::remove_if(inputs.begin(), inputs.end(), named), inputs.end());
        std::fprintf(stderr, "skipped: %s\n", name.c_str());
    }
    // A check that ran over nothing would pass for the wrong reason.
    if (inputs.empty()) {
        std::fprintf(
            stderr, "usage: %s [-timeout=SECONDS] [-skip=FILENAME]... FILE|FOLDER... (at least one input)\n", argv[0]);
        return 2;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::vector<std::filesystem::path> failed;
    for (const std::filesystem::path& input : inputs) {
        std::ifstream stream(input, std::ios::binary);
        const std::vector<char> bytes { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
        if (!stream.eof() && stream.fail()) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
            return 2;
        }
        std::fprintf(stderr, "%s (%zu bytes)\n", input.c_str(), bytes.size());
        const Clock::time_point began = Clock::now();
        if (!runOne(bytes, timeLimit))
            failed.push_back(input);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
        std::fprintf(stderr, "  %lld ms\n", static_cast<long long>(ms));
    }
    const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("%zu inputs, %zu failed, %lld ms\n", inputs.size(), failed.size(), static_cast<long long>(total));
    for (const std::filesystem::path& input : failed)
        std::printf("failed: %s\n", input.c_str());
    return failed.empty() ? 0 : 1;
}
