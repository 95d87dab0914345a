# Writes the reading form of the crash report schema: INPUT with every
# "required" label made "optional" and the package renamed krcrash_reader.
# The wire form (field numbers, types, nesting) stays exactly the same.
file(READ ${INPUT} schema)
string(REPLACE " required " " optional " schema "${schema}")
string(REPLACE "package krcrash;" "package krcrash_reader;" schema "${schema}")
if(schema MATCHES "required ")
    message(FATAL_ERROR "a required field is left in the reader schema")
endif()
file(WRITE ${OUTPUT} "// Generated from krcrash.proto by MakeReaderSchema.cmake.\n${schema}")
