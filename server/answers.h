// answers.h: what a request gets back, from one closed list of outcomes.
//
// Every way a request can end is an Outcome, and one exhaustive switch
// (StatusOf) gives its HTTP status: a new outcome that is not mapped does
// not compile quietly. Tika's codes where Tika has one: 204 for a movie
// without text on /tika, 415 for a body that is no SWF, 422 for one that
// cannot be read, 429 and 503 with Retry-After when the server is full, a
// crashed reader 503; damaged movies that gave text are 200 with their
// warnings in the metadata.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "server/routes.h"

namespace swftext::serve {

enum class Outcome {
  Read,        // read; the movie's own status says the rest
  NoText,      // read to its end, no text (/tika: 204)
  NotSwf,      // no FWS, CWS or ZWS signature, or empty
  Unreadable,  // a movie that cannot be read (damaged without text)
  BadRequest,  // an option header out of range or malformed
  NotFound,    // no such endpoint
  MethodNotAllowed,
  TooLarge,         // the body's size passed the cap
  SlowBody,         // the body did not arrive in time
  HeadersTooLarge,  // too many header fields
  QueueFull,        // more requests waiting than the queue holds
  PoolBusy,         // no worker came free in time
  Crashed,          // the worker died reading it
  Timeout,          // the reading passed its deadline
  OutputTooLarge,   // the answer would pass the output cap
  Stopping,         // the server is shutting down
  ServerError,      // the server could not do its part (temporary file)
};

unsigned StatusOf(Outcome outcome);
// Seconds a client should wait before trying again; 0: no Retry-After.
unsigned RetryAfterOf(Outcome outcome);

struct Answer {
  unsigned status = 200;
  std::string contentType = "text/plain; charset=UTF-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// An error in JSON: {"status": 413, "message": "...", "request_id": "..."},
// with Retry-After where the outcome has one.
Answer ErrorAnswer(Outcome outcome, const std::string& message,
                   const std::string& requestId);

// A string member of the worker's reply; empty when missing or null.
std::string StringField(const nlohmann::json& reply, const char* name);

// How a read movie's metadata (the worker's reply: the fields of swftext
// --json but its paragraphs and links) maps to an outcome.
Outcome MovieOutcome(const nlohmann::json& reply);

struct TikaRequest {
  Endpoint endpoint = Endpoint::TikaPut;
  bool acceptJson = false;  // /tika with Accept: application/json
  double parseMillis = 0;
};

// The answer of a Tika endpoint for a movie read: text is what swftext
// prints for it (a line a paragraph).
Answer TikaAnswer(const TikaRequest& request, const nlohmann::json& reply,
                  const std::string& text, const std::string& requestId);

}  // namespace swftext::serve
