# help2man makes a heading of --help that it does not know (a line ending in a
# colon) a subsection of the one before: here each becomes a section of its own, as
# in other manual pages ("Exit status:" -> EXIT STATUS).
#   cmake -DPAGE=<file> -P ManSections.cmake
file(READ "${PAGE}" text)
string(REGEX MATCHALL "\n\\.SS \"[^\"\n]*:\"" headings "${text}")

foreach(heading IN LISTS headings)
    string(REGEX REPLACE "\n\\.SS \"([^\"\n]*):\"" "\\1" name "${heading}")
    string(TOUPPER "${name}" name)
    string(REPLACE "${heading}" "\n.SH \"${name}\"" text "${text}")
endforeach()

file(WRITE "${PAGE}" "${text}")
