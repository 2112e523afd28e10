// Local wall-clock time of the process's time zone (TZ), as whole seconds counted like UTC
// seconds since 1970 ("wall seconds"), so that calendar arithmetic needs no time zone.
#pragma once

#include <cstdint>

namespace schedulecalc {

// The wall seconds of an absolute instant.
int64_t WallAt(int64_t instant);

// The latest wall time shown at any instant before now (at most now - 1). After a
// fall-back this is the wall time just before the clocks went back, so a wall time of the
// repeated hour that already ran once is not reached again.
int64_t LatestWallBefore(int64_t now);

// The first instant whose wall time is at or after wall: its first occurrence when the wall
// time occurs twice, the end of the gap when it falls into a spring-forward gap.
int64_t ResolveWall(int64_t wall);

}  // namespace schedulecalc
