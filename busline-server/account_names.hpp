// Account names as players type them: compared and stored in Unicode NFC, so "café" typed with a
// combining accent is the same name as with the precomposed letter. Characters that make two
// names look alike or hide text are refused outright rather than stripped: controls, format
// characters (zero-width spaces and joiners, bidirectional overrides and isolates), other
// default-ignorable code points, separators of lines and paragraphs, private-use, surrogate and
// unassigned code points.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace busline::reward {

enum class NameProblem { Empty, TooLong, NotUtf8, HiddenCharacter };

// Trims white space at both ends, checks the characters and returns the NFC form; at most
// max_bytes of UTF-8 after normalising.
std::variant<std::string, NameProblem> normalise_username(std::string_view typed, std::size_t max_bytes);

// True when the text is empty or only white space (any Unicode white space).
bool is_blank(std::string_view text);

}  // namespace busline::reward
