#pragma once

namespace station {

// `tripstation discover`: one discovery pass on every suitable adapter, without a window or a
// database. Takes the replies that arrive within `timeoutMs` of the request (at least one
// receive), then prints "machine<TAB>ip<TAB>adapter" per terminal
// and adapter on standard output, sorted by machine then adapter. Status texts go to standard
// error with a time stamp. Gives the exit status: 1 when no adapter could be searched, when
// standard output cannot be written, or when SIGINT/SIGTERM ended the wait (what was found is
// still printed).
int RunDiscover(int timeoutMs);

}  // namespace station
