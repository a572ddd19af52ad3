// answers.cpp: the status switch, error bodies and Tika's documents.
#include "server/answers.h"

#include <cstdio>

namespace swftext::serve {

namespace {

using nlohmann::ordered_json;

const char* kSwfType = "application/x-shockwave-flash";
const char* kParser = "kx_swf.swftext";

// A reply without counts, or with either number missing, reads as zero, so absence means no text.
// One positive number of the two is enough.
bool HasText(const nlohmann::json& reply) {
  const nlohmann::json& counts =
      reply.value("counts", nlohmann::json::object());
  return counts.value("paragraphs", 0) > 0 || counts.value("characters", 0) > 0;
}

// Tika's XHTML handler for /rmeta: a <p> a paragraph, the text escaped.
std::string Xhtml(const std::string& text) {
  // Each newline ends a paragraph: "a\n\nb" gives three, the middle one empty, while "a\n" gives
  // one, because start then lies past the end. Empty text leaves the body empty.
  std::string out =
      "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
      "<meta name=\"Content-Type\" content=\"application/x-shockwave-flash\"/>"
      "\n</head>\n<body>";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline. Taking the size as its end still writes it, and start
    // then becomes size + 1, which stops the loop.
    if (end == std::string::npos) end = text.size();
    out += "<p>";
    for (size_t i = start; i < end; ++i) {
      switch (text[i]) {
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '&':
          out += "&amp;";
          break;
        case '"':
          out += "&quot;";
          break;
        default:
          out += text[i];
      }
    }
    out += "</p>\n";
    start = end + 1;
  }
  out += "</body></html>";
  return out;
}

// One metadata object as Tika writes them: every value a string, or an
// array of strings where there are several.
ordered_json Metadata(const TikaRequest& request, const nlohmann::json& reply,
                      const std::string& content) {
  char millis[32];
  // Rounds to whole milliseconds, so 12.7 becomes "13".
  std::snprintf(millis, sizeof millis, "%.0f", request.parseMillis);
  // The braces around kParser make it an array of one string, while the other values stay plain
  // strings. ordered_json keeps the keys in the order they are added here.
  ordered_json object = {{"Content-Type", kSwfType},
                         {"X-TIKA:Parsed-By", {kParser}},
                         {"X-TIKA:parse_time_millis", millis},
                         {"X-TIKA:content", content}};
  // The type is tested before get, so a null or missing version leaves the key out instead of
  // throwing. The number 8 is written as "8", to keep to string values.
  if (reply.contains("version") && reply["version"].is_number()) {
    object["swf:version"] = std::to_string(reply["version"].get<int>());
  }
  if (reply.contains("signature") && reply["signature"].is_string()) {
    object["swf:signature"] = reply["signature"];
  }
  object["swf:status"] = StringField(reply, "status");
  // An empty list is left out altogether, unlike the script texts below, whose key appears even
  // when no string is kept.
  if (const auto warnings = reply.find("warnings");
      warnings != reply.end() && warnings->is_array() && !warnings->empty()) {
    object["swf:warnings"] = *warnings;
  }
  // The page 8-bit text before Flash 6 was read in (code-pages), and
  // why: the movie's own or X-Kx-Code-Page.
  if (reply.contains("code_page") && reply["code_page"].is_string()) {
    object["swf:code_page"] = reply["code_page"];
    object["swf:code_page_source"] = StringField(reply, "code_page_source");
  }
  // The strings the scripts show (X-Kx-Script-Text), in their order.
  if (const auto scripts = reply.find("script_text");
      scripts != reply.end() && scripts->is_array()) {
    ordered_json texts = ordered_json::array();
    for (const auto& string : *scripts) {
      // Entries that are no object, or have no string under "text", are skipped; of the others
      // only the text is passed on.
      if (string.is_object() && string.contains("text") &&
          string["text"].is_string()) {
        texts.push_back(string["text"].get<std::string>());
      }
    }
    object["swf:script_text"] = std::move(texts);
    if (reply.value("script_text_cut", false)) {
      object["swf:script_text_cut"] = "true";
    }
  }
  // A damaged movie that comes through TikaAnswer has text at this point, so its message travels
  // beside the content; without text it has already become an error body.
  const std::string status = StringField(reply, "status");
  if ((status == "damaged" || status == "error") && reply.contains("message") &&
      reply["message"].is_string()) {
    object["X-TIKA:EXCEPTION:runtime"] = reply["message"];
  }
  return object;
}

}  // namespace

unsigned StatusOf(Outcome outcome) {
  // Without a default label the compiler can warn when an enumerator has no case. Several outcomes
  // share a code (QueueFull, Crashed and Stopping all give 503), so the status alone does not
  // identify the outcome.
  switch (outcome) {
    case Outcome::Read:
      return 200;
    case Outcome::NoText:
      return 204;
    case Outcome::NotSwf:
      return 415;
    case Outcome::Unreadable:
      return 422;
    case Outcome::BadRequest:
      return 400;
    case Outcome::NotFound:
      return 404;
    case Outcome::MethodNotAllowed:
      return 405;
    case Outcome::TooLarge:
      return 413;
    case Outcome::SlowBody:
      return 408;
    case Outcome::HeadersTooLarge:
      return 431;
    case Outcome::QueueFull:
      return 503;
    case Outcome::PoolBusy:
      return 429;
    case Outcome::Crashed:
      return 503;
    case Outcome::Timeout:
      return 504;
    case Outcome::OutputTooLarge:
      return 422;
    case Outcome::Stopping:
      return 503;
    case Outcome::ServerError:
      return 500;
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return 500;
}

// Works from the outcome and not from the status, because equal codes can need different waits:
// QueueFull and Crashed are both 503, but give 1 and 5 seconds.
unsigned RetryAfterOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::QueueFull:
    case Outcome::PoolBusy:
      return 1;
    case Outcome::Crashed:
    case Outcome::Stopping:
      return 5;
    default:
      return 0;
  }
}

Answer ErrorAnswer(Outcome outcome, const std::string& message,
                   const std::string& requestId) {
  Answer answer;
  answer.status = StatusOf(outcome);
  answer.contentType = "application/json";
  // A message may quote a header's bytes, which need not be UTF-8: they
  // show as U+FFFD rather than fail the answer.
  answer.body = ordered_json{{"status", answer.status},
                             {"message", message},
                             {"request_id", requestId}}
                    .dump(-1, ' ', false,
                          nlohmann::json::error_handler_t::replace) +
                "\n";
  // PoolBusy, for example, answers 429 with "Retry-After: 1", while TooLarge answers 413 without
  // the header.
  if (const unsigned retry = RetryAfterOf(outcome); retry != 0) {
    answer.headers.emplace_back("Retry-After", std::to_string(retry));
  }
  return answer;
}

// A value of another type, such as a number, also gives the empty string, so callers can compare
// the result without checking the type first.
std::string StringField(const nlohmann::json& reply, const char* name) {
  const auto found = reply.find(name);
  return found != reply.end() && found->is_string() ? found->get<std::string>()
                                                    : std::string();
}

// Statuses other than the three named here, a missing one included, are decided by the signature
// alone: with "CWS" the result is Unreadable (422), with null or none it is NotSwf (415). A
// damaged movie never reaches that test; 12 counted characters make it Read, zero counts
// Unreadable.
Outcome MovieOutcome(const nlohmann::json& reply) {
  const std::string status = StringField(reply, "status");
  if (status == "ok") return Outcome::Read;
  if (status == "no-text") return Outcome::NoText;
  if (status == "damaged") {
    return HasText(reply) ? Outcome::Read : Outcome::Unreadable;
  }
  // Refused before the filter saw it, without a signature: not a movie.
  const bool signature =
      reply.contains("signature") && reply["signature"].is_string();
  return signature ? Outcome::Unreadable : Outcome::NotSwf;
}

Answer TikaAnswer(const TikaRequest& request, const nlohmann::json& reply,
                  const std::string& text, const std::string& requestId) {
  const Outcome outcome = MovieOutcome(reply);
  const std::string message = StringField(reply, "message");
  // Comes before the endpoint is looked at, so every endpoint reports these failures alike.
  // MovieOutcome has only four results, which leaves Read and NoText for the code below.
  if (outcome == Outcome::NotSwf || outcome == Outcome::Unreadable) {
    return ErrorAnswer(outcome, message, requestId);
  }
  Answer answer;
  switch (request.endpoint) {
    case Endpoint::Rmeta:
    case Endpoint::RmetaText: {
      const std::string content =
          request.endpoint == Endpoint::Rmeta ? Xhtml(text) : text;
      answer.contentType = "application/json";
      // The metadata object is wrapped in an array even though there is just one. dump without
      // arguments throws on invalid UTF-8, so the text must be valid.
      answer.body =
          ordered_json::array({Metadata(request, reply, content)}).dump();
      return answer;
    }
    default:
      break;
  }
  if (request.acceptJson) {
    answer.contentType = "application/json";
    answer.body = Metadata(request, reply, text).dump();
    return answer;
  }
  // Tested only after the JSON forms have returned: they answer 200 with metadata for a movie
  // without text, and just the plain form becomes 204 with an empty body.
  if (outcome == Outcome::NoText) {
    answer.status = StatusOf(Outcome::NoText);
    return answer;
  }
  // Status 200 and the plain text content type are the defaults of Answer.
  answer.body = text;
  return answer;
}

}  // namespace swftext::serve
