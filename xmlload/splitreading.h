// Reading a file without a tree on several threads: a file whose records stand side by side
// under its root is cut into parts between them, each part is parsed on a thread of its own
// with the document's prolog and the root's start tag before it (so that it has the whole
// document's encoding, document type and namespaces), and what the parts found is handed to
// the observer in the file's order, on the calling thread, exactly as one thread reading the
// file would hand it. What cannot be split that way is read on one thread: a file whose
// document type declares entities, an encoding whose bytes '<' may be part of another
// character, a compressed file or an archive, standard input, a small file. A part that does
// not load, or whose nodes the cut may have changed (text right under the root, a root that
// becomes a record), sends the reading back to one thread from that part on, so that its
// result, its error included, is always that of the one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xmlloader.h"

namespace osmerin {

// The threads a reading takes when the options leave it to the machine (threads 0): one
// fewer than the cores the process may use (one on two cores), at most this many; past it the
// observer's own work, which stays on one thread, is what the reading waits for. The
// threads parse; the calling thread tells the observer what they found.
inline constexpr unsigned kDefaultReadThreads = 4;
// The most threads one may ask for.
inline constexpr unsigned kMaxReadThreads = 64;
// The usual bytes of a part.
inline constexpr std::size_t kReadPartBytes = std::size_t{2} << 20;

// The threads a reading asked for `threads` (0: the machine's) takes here: never more than
// one fewer than the cores the process may use (so one thread on two cores), at least 1.
unsigned ReadThreads(unsigned threads);

// How a reading in parts went: the parts told the observer, and whether it went on on one
// thread from some part on (a part that did not load, or that the cut may have changed).
struct PartsRead {
  std::size_t told = 0;
  bool oneThreadAfter = false;
};

// Reads `path` in parts as ParseXMLStream reads it, when `options` asks for more than one
// thread and the file can be cut at its records: the observer is told what one thread would
// tell it, in the same order, with the same orders and name numbers in `context`, and the
// result and `error` are that reading's. Nothing, with nothing told the observer, when the
// file is for one thread.
std::optional<bool> ReadInParts(const std::string& path, StreamContext& context,
                                NodeObserver& observer, const LoadOptions& options,
                                LoadError& error, PartsRead* report = nullptr);

// Parses one document given as the bytes of `pieces`, one after another, as ParseXMLStream
// parses a plain file named `name` (in xmlloader.cpp, beside it).
bool ParseXMLStreamPart(const std::vector<std::string_view>& pieces, const std::string& name,
                        StreamContext& context, NodeObserver& observer,
                        const LoadOptions& options, LoadError& error);

}  // namespace osmerin
