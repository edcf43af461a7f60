#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace orbitview::bench {

// Prints the usual console report and, at the end of the run, a table of
// ratios. Benchmarks are named "group/implementation[/argument]"; within each
// group and argument every implementation is compared with "orbitview":
// the ratio is orbitview's rate over the other's (items per second where the
// benchmark counts items, the inverse of its "cost" counter where it reports
// one, such as seconds or kilobytes, otherwise iterations per CPU second), so
// above 1 means orbitview is faster or smaller. Against "copy", the bound no projection can beat,
// the ratio is the fraction of that bound that orbitview reaches.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    struct Key {
        std::string group;
        std::string argument;
        bool operator<(const Key& other) const;
    };
    std::map<Key, std::map<std::string, double>> rates_;
    std::vector<Key> order_;
};

}  // namespace orbitview::bench
