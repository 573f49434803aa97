// Prints one table of an Access file as read by the npm package mdb-reader, as JSON:
// {"tables":[user tables],"columns":[{"name","type"}...],"rows":[[values in column order]...]}.
// NULL stays null, apart from an empty text.
// Usage: node mdb_reader_dump.mjs NODE_PREFIX FILE TABLE
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [prefix, file, tableName] = process.argv.slice(2);
if (!prefix || !file || !tableName) {
    console.error("usage: node mdb_reader_dump.mjs NODE_PREFIX FILE TABLE");
    process.exit(2);
}

// The package lives in the build tree, not beside this script.
const require = createRequire(join(prefix, "node_modules", "noop.js"));
const { default: MDBReader } = await import(pathToFileURL(require.resolve("mdb-reader")));

const reader = new MDBReader(readFileSync(file));
const table = reader.getTable(tableName);
const columns = table.getColumns().map(({ name, type }) => ({ name, type }));
const rows = table.getData().map((row) => columns.map(({ name }) => row[name]));
process.stdout.write(JSON.stringify({ tables: reader.getTableNames(), columns, rows }) + "\n");
