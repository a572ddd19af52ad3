// node_warc_writer.js: movies into a WARC file written by node-warc, an
// archiving library of its own, so that swftext is checked against another
// writer than the project's.
//
//   node node_warc_writer.js GZIP(true|false) OUT FILE...
'use strict'
const fs = require('fs')
const path = require('path')
const { WARCWriterBase } = require('node-warc')

async function main () {
  const [gzip, out, ...files] = process.argv.slice(2)
  const writer = new WARCWriterBase()
  const finished = new Promise((resolve, reject) => {
    writer.once('finished', (error) => (error ? reject(error) : resolve()))
  })
  writer.initWARC(out, { gzip: gzip === 'true' })
  await writer.writeWarcInfoRecord({ software: 'node-warc', isPartOf: 'swftext tests' })
  for (const file of files) {
    const name = path.basename(file)
    const uri = 'http://node.test/' + encodeURIComponent(name)
    const body = fs.readFileSync(file)
    await writer.writeRequestResponseRecords(
      uri,
      { headers: `GET /${encodeURIComponent(name)} HTTP/1.1\r\nHost: node.test\r\n\r\n` },
      {
        headers: 'HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\n' +
          `Content-Length: ${body.length}\r\n\r\n`,
        data: body
      })
  }
  writer.end()
  await finished
}

main().catch((error) => {
  console.error(error)
  process.exit(1)
})
