#pragma once

#include <chrono>
#include <optional>
#include <string>

// A client of Audacity's mod-script-pipe: commands go in through
// /tmp/audacity_script_pipe.to.<uid>, answers come back through .from.<uid>, each
// answer ending with a "BatchCommand finished: ..." line and an empty line.
//
// Audacity 3.2.4 starts its pipe server twice a few seconds apart, and each server
// unlinks and makes the two FIFOs anew, so a client that opens the paths too early
// holds FIFOs that nobody serves any more. connect() therefore proves each
// connection with a marked message and opens the paths again until one answers.
class AudacityScriptPipe
{
public:
    struct Answer
    {
        std::string text;   // what the command printed, without the closing lines
        bool succeeded = false;
    };

    AudacityScriptPipe() = default;
    ~AudacityScriptPipe();

    AudacityScriptPipe (const AudacityScriptPipe&) = delete;
    AudacityScriptPipe& operator= (const AudacityScriptPipe&) = delete;

    // Tries until `timeout`; false when no server answered.
    bool connect (std::chrono::milliseconds timeout);

    // One command; nothing when Audacity gave no complete answer in time (a modal
    // dialog stops it answering).
    std::optional<Answer> send (const std::string& command, std::chrono::milliseconds timeout);

    static std::string toServerPath();
    static std::string fromServerPath();

private:
    void close();
    std::optional<std::string> readAnswer (std::chrono::steady_clock::time_point deadline);

    int toServer = -1, fromServer = -1;
    std::string pending;
    int probes = 0;
};
