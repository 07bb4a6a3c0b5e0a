// engine_info.h: the engine information text (error code 100000, the "/info" start option): the
// notices of the libraries the engine is built with.
#pragma once

// UTF-8 text; the report path converts it to Shift-JIS.
const char* EngineInformationText();
