#pragma once
// What every benchmark prints. Options: --rows prints only machine-readable rows on stdout (the
// narrative goes to stderr), one a figure:
//   figure TAB value TAB unit TAB baseline name TAB baseline TAB ratio TAB goal TAB met
// where the baseline (same unit) is measured in the same run, ratio = value / baseline, goal is "<=
// x" or ">= x" on the ratio (empty: none) and met is "yes", "no" or empty. --quick runs small
// sizes, for trying a change out. bench/run-all gathers the rows of every benchmark into one table.
#include <cmath>
#include <cstdio>
#include <cstring>

namespace bench {

struct Options {
    bool rows = false;
    bool quick = false;
    // Where the narrative goes: stdout, or stderr when stdout carries the rows.
    std::FILE* text = stdout;
};

inline Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0) {
            options.rows = true;
            options.text = stderr;
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            options.quick = true;
        }
    }
    return options;
}

// The goal a ratio has to meet: at most (time against a baseline) or at least (a rate).
struct Goal {
    enum class Kind { None, AtMost, AtLeast };
    Kind kind = Kind::None;
    double ratio = 0;

    static Goal AtMost(double ratio) { return {Kind::AtMost, ratio}; }
    static Goal AtLeast(double ratio) { return {Kind::AtLeast, ratio}; }
};

inline void Row(const Options& options, const char* figure, double value, const char* unit,
                const char* baselineName, double baseline, Goal goal = {}) {
    const double ratio = baseline != 0 ? value / baseline : NAN;
    char goalText[32] = "";
    const char* met = "";
    if (goal.kind != Goal::Kind::None) {
        const bool atMost = goal.kind == Goal::Kind::AtMost;
        std::snprintf(goalText, sizeof goalText, "%s %.2f", atMost ? "<=" : ">=", goal.ratio);
        const bool ok = atMost ? ratio <= goal.ratio : ratio >= goal.ratio;
        met = ok ? "yes" : "no";
    }
    if (options.rows) {
        std::printf("%s\t%.6g\t%s\t%s\t%.6g\t%.4f\t%s\t%s\n", figure, value, unit, baselineName,
                    baseline, ratio, goalText, met);
    } else {
        std::printf("%-48s %12.4g %-6s vs %s %.4g  ratio %.3fx", figure, value, unit, baselineName,
                    baseline, ratio);
        if (*goalText != 0) {
            std::printf("  goal %s: %s", goalText, met);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

}  // namespace bench
