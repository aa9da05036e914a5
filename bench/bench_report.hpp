#pragma once

// The benchmarks' figure lines: each figure beside its reference and their ratio, with the
// goal the ratio should meet when there is one, in one layout that `make bench` gathers.
//   figure: <what>: <value> <unit> against <reference> <value> <unit>: x<ratio> [goal ...: met|missed]
// (report_extra adds the difference to the reference, for a goal that is an allowance over
// it) and, for a figure that has nothing to be set beside,
//   figure: <what>: <value> <unit> (no reference)
// (the benchmarks in Python and JavaScript print the same lines).

#include <cstdio>
#include <optional>
#include <string>

namespace tavrel::bench {

enum class Goal { AtMost, AtLeast };

// Three significant digits, or the whole number from 1,000 up.
inline std::string figure_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, value >= 1000 || value <= -1000 ? "%.0f" : "%.3g", value);
    return text;
}

inline void report(std::string const& what, double value, std::string const& unit, std::string const& reference,
    double reference_value, std::optional<double> goal = std::nullopt, Goal kind = Goal::AtMost)
{
    double ratio = reference_value != 0 ? value / reference_value : 0;
    std::printf("figure: %s: %s %s against %s %s %s: x%.2f", what.c_str(), figure_text(value).c_str(), unit.c_str(),
        reference.c_str(), figure_text(reference_value).c_str(), unit.c_str(), ratio);
    if (goal) {
        bool met = kind == Goal::AtMost ? ratio <= *goal : ratio >= *goal;
        std::printf(" [goal %s x%.2f: %s]", kind == Goal::AtMost ? "<=" : ">=", *goal, met ? "met" : "missed");
    }
    std::printf("\n");
    std::fflush(stdout);
}

inline void report_alone(std::string const& what, double value, std::string const& unit)
{
    std::printf("figure: %s: %s %s (no reference)\n", what.c_str(), figure_text(value).c_str(), unit.c_str());
    std::fflush(stdout);
}

// A figure whose goal is an allowance over its reference rather than a ratio: `extra` (the
// value less the reference, as measured, e.g. pair by pair) is at most `most_extra`. The
// line has ", <extra> <unit>" after the ratio and "[goal <= +<most> <unit>: met|missed]".
inline void report_extra(std::string const& what, double value, std::string const& unit, std::string const& reference,
    double reference_value, double extra, double most_extra)
{
    double ratio = reference_value != 0 ? value / reference_value : 0;
    std::printf("figure: %s: %s %s against %s %s %s: x%.2f, %+.2f %s [goal <= +%s %s: %s]\n", what.c_str(),
        figure_text(value).c_str(), unit.c_str(), reference.c_str(), figure_text(reference_value).c_str(), unit.c_str(),
        ratio, extra, unit.c_str(), figure_text(most_extra).c_str(), unit.c_str(),
        extra <= most_extra ? "met" : "missed");
    std::fflush(stdout);
}

}
