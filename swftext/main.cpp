// main.cpp: swftext, the command-line host of the SWF text filter.
//
// Parses the command line, finds libkx_swf.so and has the text library
// (libkx_swf_text) load it, sets the host options and hands the inputs to
// the batch runner, which reads each movie through the text library.
#include <malloc.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>

#include "archive/archive_format.h"
#include "archive/archive_index.h"
#include "cli/batch.h"
#include "cli/console.h"
#include "text/extension_list.h"
#include "text/filter_locator.h"
#include "cli/library_reader.h"
#include "cli/named_stream.h"
#include "cli/number_option.h"
#include "cli/output.h"
#include "cli/piped_input.h"
#include "text/render.h"
#include "kx_swf/extensions.h"
#include "text/code_page_names.h"
#include "kx_swf/host_abi.h"
#include "server/serve.h"

#ifndef SWFTEXT_VERSION
// Stands in only when the build defines no version itself. PrintVersion hands it to a %s
// conversion, so a definition given on the compiler's command line must expand to a quoted string,
// not to bare digits.
#define SWFTEXT_VERSION "0.0.0"
#endif

namespace {

// Also returned when some movies were damaged, unless --fail-on-damage is given. The footer
// documents these three numbers for scripts, so a change here must be made there too.
constexpr int kExitRead = 0;
constexpr int kExitSomeFailed = 1;
// Covers more than a bad command line: a filter that does not load, a global option that cannot be
// set and an output file that cannot be opened all end with it. Each of these happens before the
// first movie is read.
constexpr int kExitUsage = 2;
// The upper limit for --buffer-kib. It is 2,097,151 KiB, or 2,147,482,624 bytes; one KiB more
// would make exactly 2^31 bytes.
constexpr uint32_t kMaxBufferKiB = 0x1FFFFF;

constexpr const char* kDescription =
    "swftext: the text of Flash movies (SWF), as the SWF text filter\n"
    "libkx_swf.so delivers it.\n"
    "\n"
    "Reads each movie through the filter exactly as a document-conversion "
    "engine\n"
    "does: it loads the filter, opens the movie (plain FWS, zlib CWS, or "
    "LZMA ZWS,\n"
    "which swftext unpacks as it goes), reads its text chunk by chunk and "
    "prints it:\n"
    "static text through the movie's fonts, edit-text fields, and HTML text "
    "with\n"
    "its hyperlinks.\n";

// A raw string, so backslashes such as those in \n and \x1B are shown as they stand, and the text
// ends at the first closing parenthesis directly followed by a double quote: that pair must not
// appear in the help. The two words between @ signs are markers which Footer() replaces; both must
// stay, spelled exactly so.
constexpr const char* kFooter = R"(
Inputs
  Paths on the command line come first, then those of --files-from, read as
  they arrive (one a line, CR LF line ends are fine, blank lines are
  skipped; with -0, each ends with a NUL byte, as find -print0 writes
  them). "-" is standard input; it, and anything else that is no regular
  file (/dev/stdin, a named pipe, <(...)), is read once and kept, in memory
  up to 64 MiB and beyond that in a temporary file in $TMPDIR (a named pipe
  is opened when its turn comes, once). With -r a folder
  stands for every file under it whose name ends in .swf, in any case
  (.SWF, .Swf), depth first in name order; links to folders are not
  followed. Without -r a folder is an error. A file named on the command
  line is read whatever its name.

Web archives
  WARC (1.0, 1.1) and ARC files, plain or one gzip member per record, are
  told by their content, also on a pipe (--warc: every named input is one)
  and read as a stream; with -r, files ending in .warc, .warc.gz, .arc or
  .arc.gz are picked up too. A record is read as a movie when its payload
  begins with FWS, CWS or ZWS: a response with a 2xx status (its HTTP head
  taken off, chunked and gzip/deflate codings undone), a resource, an ARC
  record. Other records are skipped and only counted. A revisit gives a
  result of status "revisit"; a record cut off, corrupt or marked
  WARC-Truncated is "damaged". Text output starts each movie with
  "==> URI <==" (not with --no-filename); JSON adds a "warc" object (file,
  offset and length as CDX gives them or null, record_id, target_uri,
  date, payload_digest). --jsonl --summary ends each archive with
  {"warc_summary": {"file", "records", "movies", "skipped", "revisits",
  "damaged"}}. Payloads above 64 MiB wait in a temporary file ($TMPDIR);
  -j N reads N records at once, and up to N of the archives named one
  after the other. Gzip members are inflated with ISA-L where it is
  installed (zlib reads again a member ISA-L finds at fault).

Collections
  --index FILE reads the records a CDX or CDXJ index names (CDX with its
  " CDX ..." field line, as wget --warc-cdx writes it; CDXJ as pywb and
  warcio.js write it) instead of scanning archives: each record alone at
  its offset, N at once with -j N, in index order. --index-select picks
  the entries: swf (MIME type or URL says Flash; the default), all,
  mime:PREFIX, url:TEXT. Archives are found beside the index, or by name
  in --archives DIR. The JSON adds an "index" object (line, urlkey,
  timestamp, url, mime, status, digest, filename, offset, length). A
  record that does not match its entry is damaged; a missing archive is
  an error of each of its records. A payload whose digest came before
  (the index's digest; in a scan with --dedup the record's, or a SHA-1
  of the payload) is not read again: its result says "duplicate_of" with
  the first record's id (--no-dedup reads every one).

Output
  Text (the default): UTF-8, a line for each paragraph of an edit-text or
  HTML field and each line of a static text block; a link's text is
  followed by its target as "text <target>" (not with --no-link-targets).
  With several inputs each movie starts with a "==> path <==" line (not
  with --no-filename; a newline or other control character in the path,
  and a byte that is not part of a UTF-8 character, is written as \n,
  \x1B, \xE9, ..., as in messages) and movies are separated by a blank
  line.
  Paragraphs without characters are left out unless --keep-empty is given.
  Every C0 and C1 control character in the text but tab (code 0, which
  fonts give ligatures, escape sequences) is printed as U+FFFD, so the
  output stays text and cannot steer a terminal; line breaks inside a
  paragraph are printed as spaces.

  JSON (--json, --jsonl): one document per movie (--jsonl: one a line),
  every code kept and escaped as JSON requires; docs/swftext.md describes
  the fields:
    {"schema": 1, "file": "a.swf", "status": "ok",
     "message": null, "warnings": [], "signature": "FWS", "version": 8,
     "extensions": [@EXTENSION_NAMES@],
     "paragraphs": ["..."],
     "links": [{"id": 0, "target": "http://...", "text": "..."}],
     "errors": [],
     "counts": {"characters": 120, "paragraphs": 3, "links": 1, "bytes": 4711}}
  "status" is ok, no-text, damaged, revisit (web archives) or error (see
  below); "message" says
  why it is not ok. "errors" lists the filter's error codes, whatever the
  status: 9 (a tag longer than the movie, or HTML text cut off), 31 (a tag
  that does not fit in the movie), 461 (a malformed font). A file name
  that is not UTF-8 shows U+FFFD in "file"; "file_bytes" then holds its
  bytes in base64.

Characters
  The filter delivers 16-bit codes: a surrogate pair is one character; a
  lone surrogate is shown as U+FFFD. With text-as-written the filter
  decodes edit text and HTML text itself (UTF-8 in SWF 6 and later,
  Windows-1252 before, entities in HTML). Without it, plain edit text in
  movies of SWF version 6 and later comes a byte at a time, and swftext
  shows the characters the author wrote by decoding each well-formed UTF-8
  sequence of such byte codes. --raw-codes shows every code as the
  character of that number instead (and link targets as delivered).

Extensions
  The filter reads what the classic Flash text model describes; real movies
  need more, and each extension below reads one thing more. swftext turns
  on every extension it knows (--extensions all); --extensions takes a
  comma-separated list of names, or none; --strict is --extensions none
  (and changes nothing else). The JSON documents name the extensions in
  force; --version lists those this swftext knows.
@EXTENSIONS@
  With code-pages, the code page of 8-bit text comes from the movie (a
  font name such as "Arial Tur", a language code, Shift-JIS codes), else
  from a statistical detector over its bytes (uchardet; the movie is then
  read twice), else Windows-1252; --code-page forces one for every movie.
  JSON says which in "code_page" ("windows-1254"; null without 8-bit text)
  and "code_page_source" ("option", "font name", "language code",
  "shift-jis codes", "detected", "default").

Status of a movie
  ok, no-text  read to the end, with text or without. A movie whose tags
               are all whole but that lacks its End tag is read whole too
               (players show it): its "warnings" say so, --verbose prints
               them
  damaged      the data stops inside a tag, a compressed body stops
               unpacking, or the filter found a malformed part: the text
               up to there is printed, and one line on standard error
  error        cannot be read at all: missing, unreadable, a folder
               without -r, not a SWF (no FWS, CWS or ZWS signature: the
               filter never sees it), a compressed body that unpacks to
               nothing, or the filter's open failed: one line on standard
               error
  Problems are written as "swftext: PATH: what is wrong"; the other inputs
  are read all the same.

Exit status
  0  every input was read: ok, no text, or damaged (damaged is 1 with
     --fail-on-damage)
  1  some input could not be read (status error), the list of paths could
     not be read, or a write to the output failed (which ends the run;
     said once, not at all for a closed pipe)
  2  usage error (also "-" with --files-from -), or the filter could not be
     loaded

Reading
  With --chunked swftext answers 1 (stop) to every paragraph break the
  filter delivers (--stop-every N: to every Nth); after each stop it copies
  the save record out with VwGetData and back with VwSetData, and calls
  VwStreamSeek, before it reads on. The output is the same as without it.

  With --trace-host swftext prints each call between the filter and the
  host on standard error, after it returns: entry points (> on the way in,
  < on the way out), file objects, memory handles, option lookups and
  output routines (those of the open marked [open]).

Batches
  With -j N swftext reads N movies at once, each with its own filter
  instance; output keeps the order of the inputs. N is capped at the
  number of inputs (when they are all named) and at four per core. A progress line (files, bytes,
  rate, time left) is drawn on standard error when it is a terminal and
  several inputs are given, and then a summary line at the end
  ("swftext: 4 files, ...: 2 with text, 1 no text, 0 damaged, 1 failed");
  --summary prints the summary anywhere, -q neither.
  Paths arrive through --files-from as they are read, so swftext can sit in
  a pipe: one JSON line out for every path in.

Examples
  $ swftext movie.swf
  $ curl -s https://example.org/intro.swf | swftext -
  $ swftext --json intro.swf menu.swf
  $ swftext -r -j 8 --jsonl site/ > text.jsonl
  $ find . -name '*.swf' -print0 | swftext --files-from - -0 --jsonl -j 4
  $ parallel -k -X swftext --jsonl -q ::: *.swf > text.jsonl
  $ swftext --chunked --trace-host movie.swf 2> trace.txt

Serving
  swftext serve [OPTIONS] answers HTTP requests for the text of movies, in
  Apache Tika Server's protocol and its own (swftext serve --help).

Environment
  The filter is looked for beside the executable, then in ../lib beside it
  (the layout of the build tree and of an installed prefix); --filter
  names it directly. TMPDIR: where standard input is spooled past 64 MiB.
)";

// The command line as typed, before it is checked or combined. CLI11 writes into these members
// through references taken when main registers the options, so the object has to outlive the
// parse. The initial values are what an option that is not given means.
struct Options {
  std::vector<std::string> files;
  bool recursive = false;
  bool warc = false;
  std::string index;
  std::string archivesDir;
  std::string indexSelect = "swf";
  // Two flags rather than one, because the default depends on --index: with neither given,
  // payloads are deduplicated for an index and not for a scan. main combines them once it knows
  // whether there is an index.
  bool noDedup = false;
  bool dedup = false;
  std::string filesFrom;
  bool nullSeparated = false;
  // 0 asks for one job per core and goes to CapJobs like any other count; 1 bypasses CapJobs
  // altogether.
  unsigned jobs = 1;
  std::string output;
  bool json = false;
  bool jsonl = false;
  bool rawCodes = false;
  bool keepEmpty = false;
  bool scriptText = false;
  bool noFilename = false;
  bool noLinkTargets = false;
  bool failOnDamage = false;
  bool chunked = false;
  // 0 means no stops. The option accepts 1 and up, so 0 can only mean that it was not given;
  // --chunked is later turned into the value 1.
  uint64_t stopEvery = 0;
  // 0 means not given, in which case the filter's own buffer size is left alone. The option's
  // range starts at 1, so the two cannot be confused.
  uint32_t bufferKiB = 0;
  std::string filter;
  bool traceHost = false;
  bool progress = false;
  bool noProgress = false;
  bool quiet = false;
  bool summary = false;
  bool verbose = false;
  bool version = false;
  // Kept as text until ParseExtensionList turns it into bits, so a wrong name is reported by main
  // with its own message and not by the parser.
  std::string extensions = "all";
  bool strict = false;
  std::string codePage = "auto";
};

// The footer with the extension list in place of its marker.
std::string Footer() {
  // One line per extension, indented by four spaces, with the descriptions lined up in one column.
  std::string list;
  for (const swftext::ExtensionInfo& known : swftext::KnownExtensions()) {
    list += "    ";
    list += known.name;
    // Pads the name to 18 characters: a name of 10 gets 8 spaces. The length is held to 17 so that
    // a longer name still gets one space, and so that the unsigned subtraction cannot wrap round
    // to a huge count.
    list += std::string(18 - std::min<size_t>(17, std::strlen(known.name)),
                        ' ');
    list += known.what;
    list += '\n';
  }
  // The JSON example names what the default turns on: every extension.
  std::string names;
  for (const swftext::ExtensionInfo& known : swftext::KnownExtensions()) {
    if (!names.empty()) names += ", ";
    names += '"' + std::string(known.name) + '"';
  }
  std::string footer = kFooter;
  // 13 is the length of the marker with its newline. The newline goes too because each line of the
  // list brings its own; otherwise a blank line would follow. If the marker were not found,
  // replace would be given npos and throw std::out_of_range, and since main builds the footer on
  // each ordinary run, that would stop more than --help.
  footer.replace(footer.find("@EXTENSIONS@\n"), 13, list);
  const std::string marker = "@EXTENSION_NAMES@";
  footer.replace(footer.find(marker), marker.size(), names);
  return footer;
}

// Answers --version. It loads the filter directly with LoadFilter, without the text library that
// the reading path uses. The version of swftext is printed first, so it appears even when the
// filter then fails to load and the result is the usage exit code.
int PrintVersion(const std::string& filterPath) {
  std::printf("swftext %s\n", SWFTEXT_VERSION);
  std::string error;
  auto filter = swftext::LoadFilter(filterPath, &error);
  if (!filter) {
    std::fprintf(stderr, "swftext: %s\n", error.c_str());
    return kExitUsage;
  }
  // One byte longer than the filter's name field and filled with zeros, so the copy ends in a NUL
  // even when the name takes up its whole field without one.
  char name[sizeof filter->api.idName->name + 1] = {};
  std::memcpy(name, filter->api.idName->name, sizeof filter->api.idName->name);
  // The braces around FileType() allow only a widening conversion to the unsigned that %u expects;
  // a wider return type would fail to compile here instead of being cut short. A string returned
  // by BuildStamp() lives until the end of this statement, long enough for its c_str().
  std::printf("filter %s\n  file type %u (%s), built %s\n",
              filter->path.c_str(), unsigned{filter->api.FileType()}, name,
              filter->api.BuildStamp().c_str());
  std::printf("extensions (option 0x%08X):\n", KX_SWF_OPTION_EXTENSIONS);
  for (const swftext::ExtensionInfo& known : swftext::KnownExtensions()) {
    // The table keeps each extension as a mask, and the count of trailing zeros gives its bit
    // number: a mask of 0x8 is shown as bit 3. This holds for masks with a single bit set.
    std::printf("  %-16s bit %d  %s\n", known.name,
                std::countr_zero(known.bit), known.what);
  }
  return kExitRead;
}

}  // namespace

// Works in a fixed order: parse, check what can be checked without the filter, load the filter,
// set its global options, open the output, then run the batch. Failures of the earlier steps
// return at once with the usage code; once RunBatch has started, problems are counted in its
// totals and decide the exit code at the end.
int main(int argc, char** argv) {
  // Movies and archive payloads of a few MB are allocated in one thread
  // and freed in another. glibc raises its mmap threshold to the largest
  // block freed, after which such blocks come from the heaps of the
  // threads and stay there, fragmented: over a long archive with -j 8 the
  // peak grew with the archive. A fixed threshold maps each of them on its
  // own and returns it whole.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  // swftext serve: the text over HTTP, its own options (server/).
  if (argc > 1 && std::strcmp(argv[1], "serve") == 0) {
    // Shifting the arguments by one makes "serve" the program name of the subcommand, so its own
    // parser sees just what follows. The word counts only as the very first argument; a movie of
    // that name can be given as ./serve.
    return swftext::serve::ServeMain(argc - 1, argv + 1);
  }
  Options options;
  CLI::App app(kDescription, "swftext");
  // The footer is assembled whether or not help is asked for, since the parser must have it before
  // it meets --help.
  app.footer(Footer());
  app.get_formatter()->column_width(26);
  // A name without dashes makes this the positional argument, and the vector behind it gathers
  // every path in the order given. The empty type name keeps a type label from appearing beside
  // FILE in the help.
  app.add_option("FILE", options.files,
                 "Movies and web archives to read (folders too, with -r; "
                 "'-': stdin)")
      ->type_name("");
  app.add_flag("--version", options.version,
               "Show the versions of swftext and the filter");
  app.add_flag("-r,--recursive", options.recursive,
               "Read folders: the .swf files (and web archives) under them");
  app.add_flag("--warc", options.warc,
               "Read every named input as a web archive (WARC or ARC)");
  app.add_option("--index", options.index,
                 "Read the records a CDX or CDXJ index selects ('-': stdin)")
      ->type_name("FILE");
  app.add_option("--index-select", options.indexSelect,
                 "Entries to read: swf, all, mime:PREFIX, url:TEXT")
      ->type_name("EXPR")
      ->default_str("swf");
  app.add_option("--archives", options.archivesDir,
                 "Where the index's archives are (default: beside it)")
      ->type_name("DIR");
  auto* noDedup = app.add_flag(
      "--no-dedup", options.noDedup,
      "Read every record, also those whose payload came before (the "
      "default but with --index)");
  auto* dedup = app.add_flag(
      "--dedup", options.dedup,
      "In a scan too, read each payload once (by its digest)");
  // Giving both is a parse error, so the code that combines them need not decide which one wins.
  noDedup->excludes(dedup);
  app.add_option("--files-from", options.filesFrom,
                 "Read paths from FILE, one a line ('-': stdin)")
      ->type_name("FILE");
  app.add_flag("-0,--null", options.nullSeparated,
               "Paths of --files-from end with NUL, not newline");
  swftext::AddWholeNumber(app, "-j,--jobs", options.jobs,
                          "Read N movies at once", 0,
                          std::numeric_limits<unsigned>::max(),
                          "0: one per core")
      ->default_val(1);
  app.add_option("-o,--output", options.output,
                 "Write to FILE instead of standard output ('-': it)")
      ->type_name("FILE");
  auto* json = app.add_flag("--json", options.json,
                            "One JSON document per movie, indented");
  auto* jsonl = app.add_flag("--jsonl", options.jsonl,
                             "One JSON document per movie and line");
  json->excludes(jsonl);
  app.add_flag("--raw-codes", options.rawCodes,
               "Show the codes as delivered (no UTF-8 decoding)");
  app.add_flag("--keep-empty", options.keepEmpty,
               "Keep empty paragraphs (as empty lines)");
  app.add_flag("--script-text", options.scriptText,
               "Add the strings the movie's scripts show (docs/script-text.md)");
  app.add_flag("--no-filename", options.noFilename,
               "No \"==> path <==\" line before each movie's text");
  app.add_flag("--no-link-targets", options.noLinkTargets,
               "Link text without its <target>");
  app.add_flag("--fail-on-damage", options.failOnDamage,
               "Exit 1 when a movie is damaged, too");
  auto* chunked = app.add_flag("--chunked", options.chunked,
                               "Stop at every paragraph break and resume");
  auto* stopEvery = swftext::AddWholeNumber(
      app, "--stop-every", options.stopEvery,
      "Stop at every Nth paragraph break and resume", 1);
  // The two set the same thing, --chunked being a stop at every break. As they exclude each other,
  // the later choice between them never drops a number the user gave.
  chunked->excludes(stopEvery);
  // The lower bound of 1 keeps 0 free as the sign that the option was not given; the upper bound
  // is checked during the parse, before the value reaches the filter.
  swftext::AddWholeNumber(app, "--buffer-kib", options.bufferKiB,
                          "The filter's read buffer in KiB (option 112)", 1,
                          kMaxBufferKiB, {}, "default: the filter's, 2");
  app.add_option("--filter", options.filter,
                 "Load the filter from PATH (default: beside the executable, "
                 "or in ../lib)")
      ->type_name("PATH");
  app.add_flag("--trace-host", options.traceHost,
               "Print every call between filter and host "
               "(stderr)");
  auto* progress = app.add_flag("--progress", options.progress,
                                "Draw the progress line even off a terminal");
  auto* noProgress = app.add_flag("--no-progress", options.noProgress,
                                  "Draw no progress line");
  progress->excludes(noProgress);
  app.add_flag("--summary", options.summary,
               "Print the summary line even off a terminal (with --jsonl: "
               "also each web archive's counts)");
  app.add_flag("-v,--verbose", options.verbose,
               "Also print warnings (a movie without End tag)");
  // default_str changes only what the help shows. The working default is the initial value in
  // Options, so the two have to be kept the same by hand.
  auto* extensions =
      app.add_option("--extensions", options.extensions,
                     "Extensions of the filter to use: names, all, none")
          ->type_name("LIST")
          ->default_str("all");
  auto* strict = app.add_flag("--strict", options.strict,
                              "No extensions (--extensions none)");
  // Excluded even for --extensions none, which would mean the same: the parser looks at which
  // options were given, not at their values.
  strict->excludes(extensions);
  app.add_option("--code-page", options.codePage,
                 "The Windows code page of 8-bit text before Flash 6 "
                 "(code-pages): a number, a name (windows-1254, shift_jis) "
                 "or auto")
      ->type_name("PAGE")
      ->default_str("auto");
  app.add_flag("-q,--quiet", options.quiet,
               "No progress line, no summary (problems still)");

  // An option given twice takes its last value, as in other tools (a
  // wrapper's default, then the user's choice).
  for (CLI::Option* single : app.get_options()) {
    // Picks the options that take exactly one value. FILE takes many and must keep them all, so it
    // stays outside. Without this policy CLI11 refuses a repeated option; with it, -j 2 -j 8 gives
    // 8. The loop has to come after the last option is added, as it reaches only those already
    // registered.
    if (single->get_expected_max() == 1 && single->get_type_size() != 0 &&
        single->get_items_expected_max() == 1) {
      single->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }

  // CallForHelp derives from ParseError, so its handler must come first; the other way round,
  // --help would be reported as an error and exit with 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Here exit() prints the help text and returns 0.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Printed by hand rather than through app.exit(), which would return CLI11's own error numbers
    // in place of the documented 2.
    std::fprintf(stderr, "swftext: %s\nRun 'swftext --help' for the options.\n",
                 e.what());
    return kExitUsage;
  }

  // Comes before the checks below, so --version needs no input and works even beside an
  // --extensions or --code-page value that would be refused.
  if (options.version) return PrintVersion(options.filter);
  std::string listError;
  const std::optional<uint32_t> extensionBits =
      options.strict ? std::optional<uint32_t>(0)
                     : swftext::ParseExtensionList(options.extensions,
                                                   &listError);
  // Tests whether there is a value, not whether it is zero: --strict and "none" both give a valid
  // 0, while an empty optional means that the list could not be parsed and listError says why.
  if (!extensionBits) {
    std::fprintf(stderr,
                 "swftext: --extensions: %s\nRun 'swftext --help' for the "
                 "options.\n",
                 listError.c_str());
    return kExitUsage;
  }
  std::string codePageError;
  const std::optional<uint32_t> codePage =
      swftext::ParseCodePageOption(options.codePage, &codePageError);
  // The page is checked even when the extensions in force do not include code-pages, so a misspelt
  // name is reported in either case.
  if (!codePage) {
    std::fprintf(stderr,
                 "swftext: --code-page: %s\nRun 'swftext --help' for the "
                 "options.\n",
                 codePageError.c_str());
    return kExitUsage;
  }
  // Parsed here only to find mistakes early; the result is dropped, and the text itself goes on to
  // the batch runner in IndexInputs. The check runs without --index as well.
  if (std::string why;
      !kxarchive::IndexSelection::Parse(options.indexSelect, &why)) {
    std::fprintf(stderr,
                 "swftext: --index-select: %s\nRun 'swftext --help' for the "
                 "options.\n",
                 why.c_str());
    return kExitUsage;
  }
  // Any one of the three sources is enough. --archives and --index-select only qualify an index
  // and do not count as input by themselves.
  if (options.files.empty() && options.filesFrom.empty() &&
      options.index.empty()) {
    std::fprintf(stderr,
                 "swftext: no movies to read: name them, or give "
                 "--files-from\nRun 'swftext --help' for the options.\n");
    return kExitUsage;
  }
  const bool stdinNamed =
      std::find(options.files.begin(), options.files.end(), "-") !=
      options.files.end();
  // Standard input can be consumed once, either as a movie or as a list of paths. Only the exact
  // name "-" is compared, not other names for the same stream such as /dev/stdin.
  if (stdinNamed && options.filesFrom == "-") {
    std::fprintf(stderr,
                 "swftext: '-' and --files-from - both read standard input: "
                 "give one\nRun 'swftext --help' for the options.\n");
    return kExitUsage;
  }
  if (options.nullSeparated && options.filesFrom.empty()) {
    std::fprintf(stderr,
                 "swftext: -0 is for the paths of --files-from\n"
                 "Run 'swftext --help' for the options.\n");
    return kExitUsage;
  }

  std::string error;
  // The filter is loaded by the text library, which reads every movie.
  const std::optional<std::string> filterPath =
      swftext::LocateFilter(options.filter, &error);
  // When no filter was located the library is not opened and the context is null as well, so the
  // single test below covers both failures, with error filled in by whichever step failed.
  const swftext::TextContext context =
      filterPath ? swftext::OpenTextContext(*filterPath, &error) : nullptr;
  if (!context) {
    std::fprintf(stderr, "swftext: %s\n", error.c_str());
    return kExitUsage;
  }
  // Set once the library is open and before RunBatch reads the first movie. The value is passed as
  // a pointer and a size, so the member's type is part of the call; a result other than 0 means
  // that the option was refused.
  if (options.bufferKiB != 0 &&
      UTSetGlobalOption(UT_OPTION_READ_BUFFER_KIB, &options.bufferKiB,
                        sizeof options.bufferKiB) != 0) {
    std::fprintf(stderr, "swftext: cannot set the read buffer option\n");
    return kExitUsage;
  }
  // With no extension the option stays unset: the filter as it reads
  // without one.
  if (*extensionBits != 0 &&
      UTSetGlobalOption(KX_SWF_OPTION_EXTENSIONS, &*extensionBits,
                        sizeof *extensionBits) != 0) {
    std::fprintf(stderr, "swftext: cannot set the extensions option\n");
    return kExitUsage;
  }

  // Opened only after the options are checked and the filter is loaded: mode "w" empties an
  // existing file at once, and this order leaves it untouched when the run fails before this
  // point. "-" and no name both mean standard output.
  std::FILE* stream = stdout;
  std::string outputName = "standard output";
  if (!options.output.empty() && options.output != "-") {
    stream = std::fopen(options.output.c_str(), "w");
    if (stream == nullptr) {
      std::fprintf(stderr, "swftext: cannot write the output file %s: %s\n",
                   swftext::PathLine(options.output).c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
    outputName = swftext::PathLine(options.output);
  }
  swftext::Output out(stream, outputName);

  // One console serves the trace lines, the batch and the closing messages. It is declared before
  // the settings because their traceLine callback keeps a reference to it.
  swftext::Console console(stderr);

  swftext::BatchInputs inputs;
  inputs.paths = options.files;
  inputs.recursive = options.recursive;
  inputs.filesFrom = options.filesFrom;
  inputs.nullSeparated = options.nullSeparated;
  inputs.archives = options.warc;
  // An archive on a pipe is told by its first bytes, as a file is.
  for (const std::string& path : options.files) {
    // With --warc the named inputs are archives by decree, so none of them needs a look at its
    // first bytes.
    if (options.warc || (path == "-" && options.filesFrom == "-")) break;
    // What is found here is used twice: the batch runner gets the set with its inputs, and a set
    // that is not empty lifts the cap on jobs by the number of files below.
    if (swftext::PeekPipedInput(path) != kxarchive::ArchiveFormat::None) {
      inputs.pipedArchives.insert(path);
    }
  }
  // inputs.index stays empty without --index, and the next statement relies on that to tell the
  // two modes apart.
  if (!options.index.empty()) {
    inputs.index = swftext::IndexInputs{options.index, options.archivesDir,
                                        options.indexSelect};
  }
  // --index alone gives true, --index with --no-dedup false, a scan false unless --dedup is given.
  // It must follow the assignment of inputs.index, which it reads.
  inputs.dedup = options.dedup || (inputs.index && !options.noDedup);
  // Whether more than one result is to be expected, judged from the options alone. A folder, a
  // list or an index counts as several even if it turns out to hold one movie, because its size is
  // not known yet. A single archive named by itself does not count.
  const bool several = options.files.size() > 1 || options.recursive ||
                       !options.filesFrom.empty() || !options.index.empty();
  // Standard error is tested, not standard output, since the progress line and the summary go
  // there: with > text.jsonl they still appear on the terminal.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;

  swftext::BatchSettings settings;
  // One job is one job: nothing to cap, and no input looked into for it
  // before it is read (a run per movie from a script starts sooner).
  settings.jobs = 1;
  if (options.jobs != 1) {
    // An archive holds any number of movies: no cap by the inputs named.
    // (A named pipe is looked into only when its turn comes: it may be one.)
    const bool archiveNamed =
        options.warc || !options.index.empty() || !inputs.pipedArchives.empty() ||
        std::any_of(options.files.begin(), options.files.end(),
                    [](const std::string& path) {
                      // The order matters: a named stream ends the test here, so
                      // DetectArchiveFormat is not called on it.
                      return swftext::IsNamedStream(path) ||
                             kxarchive::DetectArchiveFormat(path) !=
                                 kxarchive::ArchiveFormat::None;
                    });
    // True only when the command line names every movie, so that the number of files is the number
    // of movies.
    const bool listed =
        !options.recursive && options.filesFrom.empty() && !archiveNamed;
    // A count of 0 tells CapJobs that the number of movies is unknown. For -j 16 with three plain
    // movies it gets 16 and 3; with -r it gets 16 and 0. hardware_concurrency() may itself return
    // 0 where the number of cores cannot be found.
    settings.jobs = swftext::CapJobs(options.jobs,
                                     listed ? options.files.size() : 0,
                                     std::thread::hardware_concurrency());
  }
  settings.render.format = options.jsonl  ? swftext::OutputFormat::JsonLines
                           : options.json ? swftext::OutputFormat::Json
                                          : swftext::OutputFormat::Text;
  // Header lines between inputs depend on several; those of archive records, set by recordHeaders
  // below, do not. So swftext a.warc still names each movie by its URI, while swftext a.swf prints
  // the text alone.
  settings.render.headers = several && !options.noFilename;
  settings.render.linkTargets = !options.noLinkTargets;
  // --quiet wins even over --progress. --progress in turn replaces both automatic conditions, so
  // the line is drawn for a single input or into a file when asked for.
  settings.progress = !options.quiet && !options.noProgress &&
                      (options.progress || (several && terminal));
  settings.verbose = options.verbose;
  settings.recordHeaders = !options.noFilename;
  settings.archiveSummary = options.summary;
  settings.read.rawCodes = options.rawCodes;
  settings.read.extensions = *extensionBits;
  settings.read.codePage = *codePage;
  settings.read.keepEmpty = options.keepEmpty;
  settings.read.scriptText = options.scriptText;
  settings.read.stopEvery = options.chunked ? 1 : options.stopEvery;
  settings.read.trace = options.traceHost;
  // The callback holds a reference to console, not a copy, so these settings must not be used
  // after main's console is gone.
  settings.read.traceLine = [&console](std::string_view line) {
    console.Line(line);
  };

  // The runner decides what is read and when; these two callbacks decide how, one for an input
  // with a path and one for a payload already held in a Spool. The second also receives a result
  // begun by the caller and moves it on to be completed. Both borrow the context, which has to
  // stay alive until RunBatch returns.
  const swftext::BatchTotals totals =
      swftext::RunBatch(
          {[&context](const std::string& path,
                      const swftext::ReadSettings& read) {
             return swftext::ReadThroughLibrary(context.get(), path, read);
           },
           [&context](const kxhost::Spool& spool,
                      const swftext::ReadSettings& read,
                      swftext::MovieResult named) {
             return swftext::ReadSpooledThroughLibrary(context.get(), spool,
                                                       read, std::move(named));
           }},
          inputs, settings, out, console);

  // Closed before its state is asked for: output still buffered in the stream may fail to reach a
  // full disk only when it is flushed, and such a failure would be missed by an earlier check.
  out.Close();
  if (const std::string problem = out.Problem(); !problem.empty()) {
    console.Message(problem);
  }
  // --verbose brings the summary too, and --quiet suppresses it whatever else is given. --progress
  // has no part in this, so off a terminal it draws its line without a summary at the end.
  if (!options.quiet &&
      (options.summary || options.verbose || (several && terminal))) {
    console.Message(swftext::SummaryLine(totals));
  }
  // out.failed() is asked beside totals.outputFailed because the totals were complete before
  // Close() ran. With four inputs, one of them damaged and no other problem, the exit code is 0,
  // or 1 under --fail-on-damage.
  const bool failed = totals.failed > 0 || totals.inputFailed ||
                      totals.outputFailed || out.failed() ||
                      (options.failOnDamage && totals.damaged > 0);
  return failed ? kExitSomeFailed : kExitRead;
}
