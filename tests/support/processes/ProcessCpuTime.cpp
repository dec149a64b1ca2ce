#include "ProcessCpuTime.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

ProcessCpuTime ProcessCpuTime::of (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());

    // Fields after the command name, which is in parentheses and may hold spaces:
    // state is field 3, utime 14, stime 15.
    const auto close = text.rfind (')');

    if (close == std::string::npos)
        throw std::runtime_error ("cannot read /proc/" + std::to_string (pid) + "/stat");

    std::istringstream fields (text.substr (close + 2));
    std::vector<std::string> values;
    std::string value;

    while (fields >> value)
        values.push_back (value);

    const double ticks = (double) std::stoull (values.at (11)) + (double) std::stoull (values.at (12));
    return { ticks / (double) ::sysconf (_SC_CLK_TCK), std::chrono::steady_clock::now() };
}

double ProcessCpuTime::coreShareBetween (const ProcessCpuTime& start, const ProcessCpuTime& end)
{
    const double wall = std::chrono::duration<double> (end.at - start.at).count();
    return wall > 0 ? (end.cpuSeconds - start.cpuSeconds) / wall : 0.0;
}
