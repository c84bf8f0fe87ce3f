// The program's name, as its messages give it on every host, and the joining of a message's
// text around it when the program is compiled, so that each message is still one format
// string, printed by one call.
#pragma once

#include <array>
#include <cstddef>

inline constexpr char program_name[] = "TOLVAREN";

// The string literals `parts`, end to end, as one string.
template <std::size_t... Sizes>
constexpr std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> joined(const char (&... parts)[Sizes])
{
    std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> text{};
    std::size_t at = 0;
    const auto append = [&text, &at](const char* part, std::size_t size) {
        for (std::size_t k = 0; k + 1 < size; ++k) {
            text[at++] = part[k];
        }
    };
    (append(parts, Sizes), ...);
    return text;
}

// A message of the program's own, "\nNAME: " and then `text`.
template <std::size_t Size> constexpr auto program_message(const char (&text)[Size])
{
    return joined("\n", program_name, ": ", text);
}
