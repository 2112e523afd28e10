// The log service's pages as the Logs page gets them (QueryLogs through the log proxy: the
// newest page and the far end), beside their floor: the statement the service builds for the
// same query, run directly on the service's database file with the rows copied as the service
// copies them, plus one round trip of the same size (a page request out, 100 records back)
// between two message centres over TLS on loopback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IHVKLog;

namespace consolebench {

struct PageFigures {
    std::vector<double> firstPage, lastPage;        // through the proxy, ms
    std::vector<double> firstStatement, lastStatement;  // the bare statement at the same cursor, ms
    std::vector<double> roundTrip;                  // the centre's round trip of a page's size, ms
    // Element i of every vector above was taken in round i.
    std::string failure;                            // not empty: what went wrong
};

// rounds: samples of each page, each round taking one of every figure (pages, statements and
// round trip) so that the medians compare samples of the same moments.
PageFigures MeasureServicePages(IHVKLog* log, const std::string& database, int rounds, const std::string& floorFolder,
                                const std::string& floorAddress);

}  // namespace consolebench
