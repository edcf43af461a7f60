/*
 * Collects one rate per benchmark as results come in and prints the ratios once the run ends.
 * ReportRuns files each rate under its group and argument, and Finalize divides the reference's
 * rate by the others in the same entry. Both call the base class first, so the usual console
 * output comes before the table.
 */
#include "RatioReporter.h"

#include <cstdio>
#include <tuple>

namespace orbitview::bench {

namespace {

constexpr const char* reference = "orbitview";

// Gives a number where higher is better: a cost of 4 becomes 0.25. A cost of zero or less becomes
// 0, which Finalize skips as a divisor.
double rateOf(const benchmark::BenchmarkReporter::Run& run) {
    const auto cost = run.counters.find("cost");
    if (cost != run.counters.end()) return cost->second > 0 ? 1.0 / cost->second : 0.0;
    const auto items = run.counters.find("items_per_second");
    if (items != run.counters.end()) return items->second;
    const double seconds =
        run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(run.time_unit);
    return seconds > 0 ? 1.0 / seconds : 0.0;
}

}  // namespace

bool RatioReporter::Key::operator<(const Key& other) const {
    return std::tie(group, argument) < std::tie(other.group, other.argument);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        // With repetitions only the median speaks for the benchmark.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
        const std::string& name = run.run_name.function_name;
        const auto slash = name.find('/');
        if (slash == std::string::npos) continue;
        Key key{name.substr(0, slash), run.run_name.args};
        const std::string implementation = name.substr(slash + 1);
        // Has to precede the next line, whose operator[] creates the entry; after it no key would
        // look new.
        if (rates_.find(key) == rates_.end()) order_.push_back(key);
        // Overwrites, so a median that arrives after its repetitions replaces their rates.
        rates_[key][implementation] = rateOf(run);
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fprintf(out, "\n%-22s %-10s %-20s %s\n", "ratio of orbitview to", "argument",
                 "implementation", "ratio");
    for (const Key& key : order_) {
        const auto& rates = rates_[key];
        const auto ours = rates.find(reference);
        if (ours == rates.end()) continue;
        for (const auto& [implementation, rate] : rates) {
            if (implementation == reference || rate <= 0) continue;
            // Costs of 2 for the reference and 4 here are rates of 0.5 and 0.25, printed as 2.000.
            std::fprintf(out, "%-22s %-10s %-20s %.3f\n", key.group.c_str(), key.argument.c_str(),
                         implementation.c_str(), ours->second / rate);
        }
    }
    std::fflush(out);
}

}  // namespace orbitview::bench
