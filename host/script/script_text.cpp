// script_text.cpp: the sources, then the walks over them.
#include "script/script_text.h"

#include "script/abc_file.h"
#include "script/abc_walker.h"
#include "script/action_walker.h"
#include "script/script_sources.h"
#include "script/walk_context.h"

namespace swfscript {

namespace {

// One list, budget and context serve all blocks, so a variable stored by one block can be fetched
// by a later one, and a text repeated across blocks is listed once.
std::vector<ScriptString> WalkSources(const ScriptSources& sources,
                                      int version) {
  // Versions 0 to 5 turn on the Latin-1 fallback; a negative version leaves it off, as 6 and up
  // do.
  ScriptTextList list(version >= 0 && version < 6);
  Budget budget(sources.scriptBytes);
  WalkContext context{sources.fieldVariables, list, budget};
  for (const ScriptBlock& block : sources.blocks) {
    // Later blocks are skipped, but the strings found so far are still returned.
    if (budget.Spent()) break;
    if (block.abc) {
      const AbcFile file = ParseAbc(block.bytes);
      WalkAbc(file, block.bytes, context);
    } else {
      WalkActions(block.bytes.data(), block.bytes.size(), context);
    }
  }
  return list.Take();
}

}  // namespace

std::vector<ScriptString> ReadScriptText(swftext::BodyReader& body,
                                         int version) {
  return WalkSources(CollectScripts(body), version);
}

std::vector<ScriptString> ReadScriptText(std::span<const uint8_t> body,
                                         int version) {
  return WalkSources(CollectScripts(body), version);
}

}  // namespace swfscript
