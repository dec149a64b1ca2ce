#pragma once

// Runs a program to completion and captures its exit status, stdout and stderr
// separately (the framework's ChildProcess merges the two).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ProcessResult
{
    int exitCode = -1; // 128 + signal when killed by one
    std::string out, err;
};

inline std::string readWholeFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process's environment followed by `extra` entries ("NAME=value").
inline std::vector<std::string> environmentWith (const std::vector<std::string>& extra)
{
    std::vector<std::string> entries;
    for (auto** e = environ; *e != nullptr; ++e)
        entries.emplace_back (*e);
    entries.insert (entries.end(), extra.begin(), extra.end());
    return entries;
}

// The argv/envp form of `strings`; they must outlive the result.
inline std::vector<char*> nullTerminated (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}

// `environment` entries ("NAME=value") are added to this process's environment.
inline ProcessResult runProcess (const std::vector<std::string>& command,
                                 const std::vector<std::string>& environment = {})
{
    char outPath[] = "/tmp/velmoraeq-out-XXXXXX";
    char errPath[] = "/tmp/velmoraeq-err-XXXXXX";
    const int outFd = ::mkstemp (outPath);
    const int errFd = ::mkstemp (errPath);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, outFd, 1);
    posix_spawn_file_actions_adddup2 (&actions, errFd, 2);

    std::vector<char*> argv;
    for (const auto& arg : command)
        argv.push_back (const_cast<char*> (arg.c_str()));
    argv.push_back (nullptr);

    auto envStrings = environmentWith (environment);
    auto envp = nullTerminated (envStrings);

    ProcessResult result;
    pid_t pid = 0;

    if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
    {
        int status = 0;
        ::waitpid (pid, &status, 0);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
    else
    {
        result.err = "cannot start " + command.front();
    }

    posix_spawn_file_actions_destroy (&actions);
    ::close (outFd);
    ::close (errFd);
    result.out = readWholeFile (outPath);
    result.err += readWholeFile (errPath);
    ::unlink (outPath);
    ::unlink (errPath);
    return result;
}
