// SDL3's file and folder choosers, which SDL2 lacks: zenity, else kdialog,
// run as a child process with an argument vector (no shell sees the start
// folder or the filters).  As in SDL3 the call returns at once and the
// callback runs on another thread with the chosen paths, an empty list when
// nothing was chosen (also when neither program is installed), or no list
// when the chooser failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sys/sdl3_layer.h"

namespace sdl3_layer {
namespace {

struct ChooserRequest {
    bool folder = false;
    bool many = false;
    std::string location;  // empty: the chooser's own start
    std::vector<std::pair<std::string, std::string>> filters;  // name, "ext;ext" or "*"
    SDL_DialogFileCallback callback = nullptr;
    void* userdata = nullptr;
};

// The program's full path when PATH holds an executable of that name.
std::optional<std::string> find_program(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            struct stat info {};
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

std::vector<std::string> extensions(const std::string& pattern) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= pattern.size()) {
        size_t end = pattern.find(';', start);
        std::string ext = pattern.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!ext.empty()) out.push_back(ext == "*" ? "*" : "*." + ext);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// A start folder is named with a final slash so that the chooser opens it
// rather than selecting it.
std::string start_location(const ChooserRequest& r) {
    std::error_code error;
    std::filesystem::path where = std::filesystem::absolute(r.location, error);
    if (error) return {};
    std::string text = where.string();
    if (std::filesystem::is_directory(where, error) && !text.ends_with('/')) text += '/';
    return text;
}

std::vector<std::string> zenity_arguments(const std::string& program, const ChooserRequest& r) {
    std::vector<std::string> args = {program, "--file-selection"};
    if (r.folder) args.push_back("--directory");
    if (r.many) args.insert(args.end(), {"--multiple", "--separator=\n"});
    if (!r.location.empty())
        if (std::string start = start_location(r); !start.empty()) args.push_back("--filename=" + start);
    for (const auto& [name, pattern] : r.filters)
        args.push_back("--file-filter=" + name + " | " + joined(extensions(pattern)));
    return args;
}

std::vector<std::string> kdialog_arguments(const std::string& program, const ChooserRequest& r) {
    std::vector<std::string> args = {program, r.folder ? "--getexistingdirectory" : "--getopenfilename"};
    if (r.many) args.insert(args.end(), {"--multiple", "--separate-output"});
    // An absolute start, so it can never be read as an option.
    std::string start = r.location.empty() ? std::string() : start_location(r);
    if (start.empty()) {
        std::error_code error;
        start = std::filesystem::current_path(error).string();
        if (error || start.empty()) start = "/";
    }
    args.push_back(start);
    if (!r.folder && !r.filters.empty()) {
        std::string filter;
        for (const auto& [name, pattern] : r.filters)
            filter += (filter.empty() ? "" : "\n") + name + " (" + joined(extensions(pattern)) + ")";
        args.push_back(filter);
    }
    return args;
}

struct ChooserRun {
    bool started = false;
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string output;
};

// Runs the program with its standard output read back; standard input and
// error are /dev/null.
ChooserRun run_chooser(const std::vector<std::string>& args) {
    ChooserRun run;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    pid_t child = fork();
    if (child < 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 2);
        }
        dup2(out[1], 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    run.started = true;
    close(out[1]);
    char buffer[4096];
    for (;;) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) run.output.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void answer(const ChooserRequest& r, const std::vector<std::string>* paths) {
    if (paths == nullptr) {
        r.callback(r.userdata, nullptr, -1);
        return;
    }
    std::vector<const char*> list;
    for (const std::string& p : *paths) list.push_back(p.c_str());
    list.push_back(nullptr);
    r.callback(r.userdata, list.data(), -1);
}

// Runs the chooser and answers; no program means nothing chosen.
void choose(const ChooserRequest& r, const std::vector<std::string>& args) {
    const std::vector<std::string> nothing;
    if (args.empty()) return answer(r, &nothing);
    ChooserRun run = run_chooser(args);
    if (!run.started || run.status < 0 || run.status > 1) {
        fail("the file chooser " + args[0] + " failed");
        return answer(r, nullptr);
    }
    if (run.status == 1) return answer(r, &nothing);  // cancelled
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < run.output.size()) {
        size_t end = run.output.find('\n', start);
        if (end == std::string::npos) end = run.output.size();
        if (end > start) paths.push_back(run.output.substr(start, end - start));
        start = end + 1;
    }
    if (!r.many && paths.size() > 1) paths.resize(1);
    answer(r, &paths);
}

// The program and its arguments are settled here, on the caller's thread;
// only the wait for the user happens on a thread of its own.
void start_chooser(ChooserRequest request) {
    if (request.callback == nullptr) return;
    std::vector<std::string> args;
    if (auto zenity = find_program("zenity")) args = zenity_arguments(*zenity, request);
    else if (auto kdialog = find_program("kdialog")) args = kdialog_arguments(*kdialog, request);
    // SDL2 frees a thread's error text only on threads it made itself.
    std::thread([request = std::move(request), args = std::move(args)] {
        choose(request, args);
        sdl2::api()->SDL_TLSCleanup();
    }).detach();
}

void layer_ShowOpenFileDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window*,
                              const SDL_DialogFileFilter* filters, int nfilters, const char* default_location,
                              bool allow_many) {
    ChooserRequest r;
    r.many = allow_many;
    r.location = default_location ? default_location : "";
    for (int i = 0; filters != nullptr && i < nfilters; ++i)
        if (filters[i].name && filters[i].pattern) r.filters.emplace_back(filters[i].name, filters[i].pattern);
    r.callback = callback;
    r.userdata = userdata;
    start_chooser(std::move(r));
}

void layer_ShowOpenFolderDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window*,
                                const char* default_location, bool allow_many) {
    ChooserRequest r;
    r.folder = true;
    r.many = allow_many;
    r.location = default_location ? default_location : "";
    r.callback = callback;
    r.userdata = userdata;
    start_chooser(std::move(r));
}

const SymbolRow rows[] = {
    SDL3_LAYER_ROW(SDL_ShowOpenFileDialog, layer_ShowOpenFileDialog),
    SDL3_LAYER_ROW(SDL_ShowOpenFolderDialog, layer_ShowOpenFolderDialog),
};

}  // namespace

std::span<const SymbolRow> dialog_rows() { return rows; }

}  // namespace sdl3_layer
