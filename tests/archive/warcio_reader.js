// warcio_reader.js: the records that warcio.js (Webrecorder's reader)
// finds in archives, one JSON line each: the archive's number among the
// arguments, type, target URI, date, offset and length as it gives them,
// and the payload it decodes (hex). A line {"file": n, "failed": "..."}
// when it gave up on archive n. One process for many archives: node
// starts slowly.
//
//   NODE_PATH=build/node/node_modules node warcio_reader.js ARCHIVE...
"use strict";
const fs = require("node:fs");
const { WARCParser } = require("warcio");

async function read(file, path) {
  const parser = new WARCParser(fs.createReadStream(path));
  for await (const record of parser) {
    let payload = null;
    let failed = null;
    try {
      payload = Buffer.from(await record.readFully(true)).toString("hex");
    } catch (error) {
      failed = String(error.message || error);
    }
    console.log(JSON.stringify({
      file,
      type: record.warcType || null,
      uri: record.warcTargetURI || null,
      date: record.warcDate || null,
      offset: parser.offset,
      length: parser.recordLength,
      payload,
      failed,
    }));
  }
}

(async () => {
  const paths = process.argv.slice(2);
  for (let file = 0; file < paths.length; ++file) {
    try {
      await read(file, paths[file]);
    } catch (error) {
      console.log(JSON.stringify({ file, failed: String(error.message || error) }));
    }
  }
})();
