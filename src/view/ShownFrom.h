#pragma once

#include <optional>
#include <tuple>

// The figures that a part of the window was last drawn from, to tell
// whether new ones would draw anything new. The status comes 25 times a
// second while levels move; the texts, colours and tooltips made from the
// rest of it are made again only when their own figures changed.
template <typename... Figures>
class ShownFrom
{
public:
    // True when `now` differs from the figures last shown (or none were):
    // they are then kept as the ones shown.
    bool changes (const Figures&... now)
    {
        if (shown.has_value() && *shown == std::tie (now...))
            return false;

        shown.emplace (now...);
        return true;
    }

private:
    std::optional<std::tuple<Figures...>> shown;
};
