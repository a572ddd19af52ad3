// serve.h: `swftext serve`, the text of movies over HTTP.
//
// Speaks the part of Apache Tika Server's protocol that text-extraction
// pipelines use (PUT /tika, /rmeta, /rmeta/text, GET /tika, /version), and
// swftext's own endpoints (PUT /text, PUT /archive, GET /health, GET
// /metrics); docs/serve.md describes them. The HTTP process never reads a
// movie: worker processes do (worker.h), so that a movie that crashes or
// hangs the reader fails its own request only.
#pragma once

namespace swftext::serve {

// argv[0] is "serve"; the exit status of the command.
int ServeMain(int argc, char** argv);

}  // namespace swftext::serve
