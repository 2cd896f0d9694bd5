#include "test_support_posix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

// The first limit bytes of what the child wrote to file.
std::string read_captured(std::FILE* file, std::size_t limit)
{
    std::string text;
    std::rewind(file);
    char chunk[4096];
    std::size_t got;
    while (text.size() < limit &&
           (got = std::fread(chunk, 1, std::min(sizeof chunk, limit - text.size()), file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return text;
}

std::size_t size_of(std::FILE* file)
{
    struct stat st;
    return fstat(fileno(file), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// Appends to *out what the terminal has, waiting for it up to wait. Returns
// false when nothing came within that time, or the child's side is closed.
bool read_terminal(int terminal, std::string* out, std::chrono::steady_clock::duration wait)
{
    pollfd ready{terminal, POLLIN, 0};
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    const int polled = poll(&ready, 1, static_cast<int>(std::min<long long>(milliseconds, 60000)));
    if (polled <= 0)
        return false;
    char chunk[4096];
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    // EIO: every descriptor of the child's side is closed.
    if (got <= 0)
        return false;
    out->append(chunk, static_cast<std::size_t>(got));
    return true;
}

bool redirect_output(const child_options& options, std::FILE* out)
{
    switch (options.output) {
    case child_output::captured:
        return dup2(fileno(out), STDOUT_FILENO) >= 0 &&
               (!options.errors_to_output || dup2(fileno(out), STDERR_FILENO) >= 0);
    case child_output::full_device: {
        const int full = open("/dev/full", O_WRONLY);
        return full >= 0 && dup2(full, STDOUT_FILENO) >= 0 && close(full) == 0;
    }
    case child_output::closed:
        return close(STDOUT_FILENO) == 0;
    case child_output::terminal:
        return true; // set up by enter_child
    case child_output::broken_pipe: {
        int ends[2];
        if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], STDOUT_FILENO) < 0)
            return false;
        // An ignored signal stays ignored across exec.
        return !options.ignore_sigpipe || signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    }
    }
    return false;
}

// The test process has one thread, so the child may run any code after fork.
[[noreturn]] void enter_child(pid_t parent, const std::string& dir, const child_options& options,
                              std::FILE* out, std::FILE* err, int terminal,
                              const std::function<int()>& body)
{
    // A group of its own, which the parent kills whole: a command the code
    // under test starts (the fault library's run=) dies with it.
    if (setpgid(0, 0) != 0 || dup2(fileno(err), STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0 ||
        !redirect_output(options, out))
        _exit(125);
    if (options.working_dir_mode != -1 &&
        chmod(".", static_cast<mode_t>(options.working_dir_mode)) != 0)
        _exit(125);
    if (terminal >= 0 &&
        (dup2(terminal, STDOUT_FILENO) < 0 ||
         (options.errors_on_terminal && dup2(terminal, STDERR_FILENO) < 0) || close(terminal) != 0))
        _exit(125);
    // The test program's own bound on file sizes is not the child's: its
    // output is watched from the parent.
    rlimit file_size{};
    if (getrlimit(RLIMIT_FSIZE, &file_size) != 0)
        _exit(125);
    file_size.rlim_cur = file_size.rlim_max;
    if (setrlimit(RLIMIT_FSIZE, &file_size) != 0)
        _exit(125);
    if (options.address_space_limit != RLIM_INFINITY) {
        rlimit limit{options.address_space_limit, options.address_space_limit};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(125);
    }
    if (options.open_files_limit != RLIM_INFINITY) {
        rlimit limit{options.open_files_limit, options.open_files_limit};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(125);
    }
    if (options.stack_limit != RLIM_INFINITY) {
        rlimit limit{options.stack_limit, options.stack_limit};
        if (setrlimit(RLIMIT_STACK, &limit) != 0)
            _exit(125);
    }
    if (options.ordinary_user && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(125);
    }
    // Dies with the test program (ended by ctest --timeout, say), so that no
    // runaway child is left writing to a capture file nobody watches. Set
    // after the change of user, which clears it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(125);
    const int status = body();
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
    int terminal = -1;
    int terminal_child = -1;
    if (options.output == child_output::terminal) {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&terminal, &terminal_child, nullptr, &raw, nullptr) != 0 ||
            fcntl(terminal, F_SETFD, FD_CLOEXEC) != 0)
            throw std::runtime_error("cannot open a pseudo-terminal");
    }
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    if (pid == 0)
        enter_child(parent, dir, options, out, err, terminal_child, body);
    // Set from both sides, so that the group exists whichever runs first.
    setpgid(pid, pid);
    if (terminal_child >= 0)
        close(terminal_child);
    // Watched from here rather than by an alarm in the child, which the code
    // under test could block, reset or outlive in a child of its own.
    child_result result;
#if defined(ICOMATCH_EMULATOR)
    const unsigned time_limit = 3 * options.time_limit; // the same work, emulated
#else
    const unsigned time_limit = options.time_limit;
#endif
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit);
    auto pause = std::chrono::microseconds(500);
    int wait_status = 0;
    for (;;) {
        // Left unreaped (WNOWAIT), so that its group's number cannot be
        // taken by another process before the group is killed below.
        siginfo_t info{};
        const int waited =
            waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == pid)
            break;
        if (waited < 0 && errno != EINTR)
            throw std::runtime_error("cannot wait for the child");
        result.overflowed = size_of(out) > options.output_limit ||
                            size_of(err) > options.output_limit ||
                            result.out.size() > options.output_limit;
        result.timed_out = std::chrono::steady_clock::now() >= deadline;
        if (result.overflowed || result.timed_out)
            break;
        if (terminal < 0)
            std::this_thread::sleep_for(pause);
        else if (read_terminal(terminal, &result.out, pause) && options.on_output)
            options.on_output(result.out);
        pause = std::min(pause * 2, decltype(pause)(std::chrono::milliseconds(10)));
    }
    // The child and whatever it started and left running.
    kill(-pid, SIGKILL);
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (terminal >= 0) {
        // What the child wrote before it ended, until its side is closed.
        while (result.out.size() <= options.output_limit &&
               read_terminal(terminal, &result.out,
                             std::max(deadline - std::chrono::steady_clock::now(),
                                      std::chrono::steady_clock::duration::zero()))) {
        }
        close(terminal);
        std::fclose(out);
        if (result.out.size() > options.output_limit) {
            result.overflowed = true;
            result.out.resize(options.output_limit);
        }
    } else {
        result.out = read_captured(out, options.output_limit);
    }
    result.err = read_captured(err, options.output_limit);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    if (result.overflowed)
        ADD_FAILURE() << "the child wrote more than " << options.output_limit
                      << " bytes to one stream and was killed";
    if (result.timed_out)
        ADD_FAILURE() << "the child ran longer than " << time_limit << " s and was killed";
    return result;
}

int run_shell_in(const std::string& dir, const std::string& command)
{
    return std::system(("cd '" + dir + "' && ulimit -f unlimited && " + command).c_str());
}

child_result run_icomatch_in(const std::string& dir, const child_options& options)
{
    return run_in_child(dir, options,
                        [&options] { return exec_icomatch(options.args, options.env); });
}

int exec_icomatch(const std::vector<std::string>& args, const std::vector<std::string>& given_env)
{
    std::vector<std::string> env = given_env;
    // The suite run again on the loader that reads without io_uring: the
    // fault library makes the ring's setup fail, unless the case injects
    // faults of its own.
    if (std::getenv("ICOMATCH_TESTS_WITHOUT_RING") != nullptr &&
        std::none_of(env.begin(), env.end(), [](const std::string& variable) {
            return variable.starts_with("LD_PRELOAD=");
        })) {
        env.push_back("LD_PRELOAD=" + fault_preload());
        env.push_back("ICOMATCH_FAULTS=io_uring_setup:fail=ENOSYS");
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable)
        envp.push_back(*variable);
#if defined(ICOMATCH_EMULATOR)
    // The binary is built for the processor this program is emulated as, not
    // for the machine's own. The added variables go to the binary alone,
    // through qemu-user's -E: a target library in LD_PRELOAD would break the
    // emulator itself.
    static const char* const emulator[] = ICOMATCH_EMULATOR;
    for (const char* word : emulator)
        argv.push_back(const_cast<char*>(word));
    for (const std::string& variable : env) {
        argv.push_back(const_cast<char*>("-E"));
        argv.push_back(const_cast<char*>(variable.c_str()));
    }
#else
    for (const std::string& variable : env)
        envp.push_back(const_cast<char*>(variable.c_str()));
#endif
    argv.push_back(const_cast<char*>(ICOMATCH_BINARY));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // The emulator is found on the PATH, as ctest finds it.
    execvpe(argv[0], argv.data(), envp.data());
    return 127;
}

std::string fault_preload()
{
    std::string preload = ICOMATCH_FAULTS_LIBRARY;
#if defined(__SANITIZE_ADDRESS__)
    // The binary under test links the same runtime as this test program.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find("/libasan.so", path) != std::string::npos)
            return line.substr(path) + ":" + preload;
    }
    throw std::runtime_error("the AddressSanitizer runtime is not mapped");
#else
    return preload;
#endif
}

temp_dir::temp_dir() : temp_dir(std::filesystem::temp_directory_path()) {}

temp_dir::temp_dir(const std::string& parent)
{
    std::string pattern = std::filesystem::path(parent) / "icomatch-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary directory");
    path = pattern;
    // An ordinary user must be able to list it, as any user's icon directory.
    chmod(path.c_str(), 0755);
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    // A case may have locked even its owner out of it.
    chmod(path.c_str(), 0700);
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
    std::ofstream file(dir + "/" + name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush())
        throw std::runtime_error("cannot write " + name);
}

bool prepare_dir(const std::string& dir, const file_list& files, const std::string& prepare)
{
    for (const auto& [name, bytes] : files)
        write_file(dir, name, bytes);
    if (prepare.empty())
        return true;
    const int status = run_shell_in(dir, prepare);
    EXPECT_EQ(status, 0) << prepare;
    return status == 0;
}

void expect_run(const std::string& dir, const child_options& options,
                const std::string& expected_out, const std::string& expected_err,
                int expected_status)
{
    const child_result result = run_icomatch_in(dir, options);
    EXPECT_TRUE(same_lines(result.out, expected_out));
    EXPECT_EQ(result.err, expected_err);
    EXPECT_EQ(result.status, expected_status);
}
