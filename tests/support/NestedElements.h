#pragma once

#include <string>

// `levels` empty elements <n>, each inside the one before: a document's depth in isolation.
inline std::string nestedElements (int levels)
{
    std::string open, close;
    for (int i = 0; i < levels; ++i)
    {
        open += "<n>";
        close += "</n>";
    }
    return open + close;
}
