/*
 * Runs a test body or the icomatch binary in a forked child and returns what it wrote and how it
 * ended, and also makes temporary directories, switches working directories and writes files.
 * run_in_child makes two capture files and forks. In the child, enter_child points standard error
 * and the chosen standard output at them, changes directory, applies the limits and the user, then
 * exits with body's value. The parent waits, reads both files back and turns the wait status into
 * one number. run_icomatch_in passes a body that execs the binary, so body's 127 is seen only when
 * exec fails.
 */
#include "test_support.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The id the child takes as both user and group when ordinary_user drops root.
constexpr uid_t nobody = 65534;

std::string read_all(std::FILE* file)
{
    std::string text;
    // The child's writes moved the offset it shares with the parent to the end, so reading starts
    // over from the top.
    std::rewind(file);
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return text;
}

bool redirect_output(const child_options& options, std::FILE* out)
{
    // A false result from any case makes enter_child exit with 125.
    switch (options.output) {
    case child_output::captured:
        return dup2(fileno(out), STDOUT_FILENO) >= 0;
    case child_output::full_device: {
        const int full = open("/dev/full", O_WRONLY);
        return full >= 0 && dup2(full, STDOUT_FILENO) >= 0 && close(full) == 0;
    }
    case child_output::closed:
        return close(STDOUT_FILENO) == 0;
    case child_output::broken_pipe: {
        int ends[2];
        // With the read end closed, no reader is left, so the first write to descriptor 1 raises
        // SIGPIPE, or fails with EPIPE when the signal is ignored.
        if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], STDOUT_FILENO) < 0)
            return false;
        // An ignored signal stays ignored across exec.
        return !options.ignore_sigpipe || signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    }
    }
    return false;
}

// The test process has one thread, so the child may run any code after fork.
[[noreturn]] void enter_child(const std::string& dir, const child_options& options, std::FILE* out,
                              std::FILE* err, const std::function<int()>& body)
{
    if (dup2(fileno(err), STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0 ||
        !redirect_output(options, out))
        _exit(125);
    if (options.address_space_limit != RLIM_INFINITY) {
        // Soft and hard limits are set alike, so the child cannot raise the limit again.
        rlimit limit{options.address_space_limit, options.address_space_limit};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(125);
    }
    if (options.ordinary_user && geteuid() == 0) {
        // The order is groups, then group, then user, because once setuid drops root the other two
        // calls are no longer permitted.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(125);
    }
    // A limit of 0 sets no alarm. Otherwise SIGALRM ends the child, giving status 128 + 14 = 142.
    alarm(options.time_limit);
    const int status = body();
    // _exit skips stdio's flush, so output that body buffered is flushed here first.
    std::fflush(nullptr);
    _exit(status);
}

} // namespace

child_result run_in_child(const std::string& dir, const child_options& options,
                          const std::function<int()>& body)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr)
        throw std::runtime_error("cannot create capture files");
    // Flushing before the fork keeps the test program's buffered output from being written once by
    // each process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    if (pid == 0)
        enter_child(dir, options, out, err, body);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
    }
    child_result result;
    result.out = read_all(out);
    result.err = read_all(err);
    // A normal exit gives its code, and a death by a signal gives 128 plus the signal: SIGKILL (9)
    // gives 137.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}

child_result run_icomatch_in(const std::string& dir, const child_options& options)
{
    // The lambda captures options by reference; it runs in the child before run_in_child returns,
    // so options is still alive.
    return run_in_child(dir, options, [&options] {
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (char** variable = environ; *variable != nullptr; ++variable)
            envp.push_back(*variable);
#if defined(ICOMATCH_EMULATOR)
        // The binary is built for the processor this program is emulated as,
        // not for the machine's own. The added variables go to the binary
        // alone, through qemu-user's -E: a target library in LD_PRELOAD would
        // break the emulator itself.
        static const char* const emulator[] = ICOMATCH_EMULATOR;
        for (const char* word : emulator)
            argv.push_back(const_cast<char*>(word));
        for (const std::string& variable : options.env) {
            argv.push_back(const_cast<char*>("-E"));
            argv.push_back(const_cast<char*>(variable.c_str()));
        }
#else
        for (const std::string& variable : options.env)
            envp.push_back(const_cast<char*>(variable.c_str()));
#endif
        // The binary's path comes after any emulator words, followed by its arguments; both arrays
        // end with the null pointer that exec requires.
        argv.push_back(const_cast<char*>(ICOMATCH_BINARY));
        for (const std::string& arg : options.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // The emulator is found on the PATH, as ctest finds it.
        execvpe(argv[0], argv.data(), envp.data());
        return 127;
    });
}

std::string fault_preload()
{
    std::string preload = ICOMATCH_FAULTS_LIBRARY;
#if defined(__SANITIZE_ADDRESS__)
    // The binary under test links the same runtime as this test program.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The path in a maps line starts at its first slash. The first mapping of libasan.so is
        // put ahead of the fault library, in the colon-separated list.
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find("/libasan.so", path) != std::string::npos)
            return line.substr(path) + ":" + preload;
    }
    throw std::runtime_error("the AddressSanitizer runtime is not mapped");
#else
    return preload;
#endif
}

temp_dir::temp_dir()
{
    // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the directory
    // with mode 0700.
    std::string pattern = std::filesystem::temp_directory_path() / "icomatch-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary directory");
    path = pattern;
    // An ordinary user must be able to list it, as any user's icon directory.
    chmod(path.c_str(), 0755);
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    // The error_code overload reports a failure instead of throwing, as a destructor requires.
    std::filesystem::remove_all(path, ignored);
}

working_dir::working_dir(const std::string& dir) : saved(std::filesystem::current_path())
{
    std::filesystem::current_path(dir);
}

working_dir::~working_dir()
{
    std::error_code ignored;
    std::filesystem::current_path(saved, ignored);
}

void write_file(const std::string& dir, const std::string& name, const std::string& bytes)
{
    // trunc drops an existing file's old bytes, and binary writes newlines as given.
    std::ofstream file(dir + "/" + name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // flush fails if the open or the write failed earlier, since a failed stream stays failed.
    if (!file.flush())
        throw std::runtime_error("cannot write " + name);
}
