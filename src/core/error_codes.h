// error_codes.h: the six-digit codes of every error the engine reports, by number. The first
// three digits group them: 100 memory, pictures and object names; 101 command arguments, layers
// and threads; 102 scripts; 104 to 106 files and packs; 107 and 108 variables and script flow;
// 120 and 160 strings; 900 and 901 internal errors and damaged game data. A code picks the
// message template of a report (errors.h); the comments give the message where the name alone
// does not, and the arguments a report passes with it.
#pragma once

enum ErrorCode : int {
  // ---- memory, pictures, object names ----
  kErrEngineInformation = 100000,  // not an error: the engine information text
  kErrOutOfMemory = 100010,
  kErrImageNoDecoder = 100030,  // [file] is not a kind of file this command can use (command, file)
  kErrBmpSignature = 100070,    // [file] is not a BMP file (file)
  kErrBmpDataOffset = 100080,   // the pixel-data offset or the data lies outside the file
  kErrBmpCompressed = 100090,   // run-length 4- or 8-bit BMP files are not supported
  kErrImageTooLarge = 100091,   // a picture size outside 1..8192 (file)
  kErrBmpTopDown = 100092,      // BMP files stored top-down are not supported
  kErrPngDecode = 100200,       // a PNG file could not be read
  kErrJpegDecode = 100210,      // a JPEG file could not be read
  kErrGifDecode = 100215,       // a GIF file could not be read
  kErrPsdRefused = 100220,      // Photoshop files cannot be shown (file)
  kErrNoSuchFolder = 100230,    // a folder on an object's path does not exist (component)
  kErrNoPriority = 100240,      // a new object needs a priority (command)
  kErrNameHasSpace = 100242,    // an object name contains a space (name)
  kErrLayerSizeHalf = 100243,   // only one of a plain layer's width and height given (command)
  kErrLayerSizeWithoutImage = 100244,  // a plain layer's size given without an image (command)
  kErrMenuItemNeedsLabel = 100260,  // a new menu item needs a label (command, full path)
  kErrMaskSizeMismatch = 100310,  // a layer and its mask differ in size
                                  // (layer, width, height, mask, width, height)

  // ---- command arguments, layers, threads ----
  kErrArgOutOfRange = 101000,    // (command, argument, value, lower, upper)
  kErrArgBelowLowest = 101010,   // (command, argument, value, lower)
  kErrArgNotColourOrNone = 101020,  // outside -1..16777215 (command, argument, value)
  kErrArgNotColour = 101030,     // outside 0..16777215 (command, argument, value)
  kErrSoundFolderWithFile = 101292,  // a sound folder was given a file (command)
  kErrSoundRingFull = 110200,        // more sound commands wait than the ring holds
  kErrArrayTooLarge = 101100,    // an array holds at most (4,000,000) elements
  kErrArrayEmpty = 101110,       // an array must hold at least one element
  kErrWrongKind = 101140,        // a number into a string variable, a string into a numeric one,
                                 // or a value into a variable that is not declared
  kErrSystemVariableReadOnly = 101150,
  kErrArgAboveLimit = 101210,    // (command, argument, value, limit)
  kErrArgNegative = 101220,      // (command, argument, value)
  kErrNoSuchLayer = 101230,      // (command, path)
  kErrNoSuchFont = 101240,       // a font number above the installed fonts (command, argument)
  kErrNoSuchPath = 101250,       // the object a command names does not exist (command, path)
  kErrFolderTakesNoImage = 101280,  // (command)
  // LayerDraw: a selector that takes no rectangle was given one (command, argument)
  kErrDrawExchangeRectangle = 101281, kErrDrawRotateRectangle = 101282,
  kErrDrawMosaicRectangle = 101283, kErrDrawShuffleRectangle = 101284,
  kErrDrawFolderLayer = 101291,   // a folder path as LayerDraw's destination or mask (command, path)
  // LayerDraw: an operation that needs a destination layer has none (command, argument)
  kErrDrawCopyNeedsDestination = 101296, kErrDrawExchangeNeedsDestination = 101297,
  kErrDrawNeedsDestination = 101298,
  kErrThreadNameIsFolder = 101293,
  kErrArgNeedsPoint = 101295,    // the argument needs both coordinates (command, argument)
  kErrWindowSettingRange = 101310,  // a window setting out of range (z-order 3 or a close mode
                                    // above 2 for window 0)
  kErrWindowNeedsTitle = 101320,  // a new window needs a title (command)
  kErrHideMainWindow = 101330,    // window 0 cannot be hidden (command, argument, value)
  kErrUnmatchedClose = 101300,   // a closing command without its opener
                                 // (command, command, opening command)
  kErrNoSuchThread = 101400,     // (command, thread name)
  kErrEndSystemThread = 101420,  // the SYSTEM thread cannot be ended
  kErrTextEmpty = 101450,        // an argument needs a text that is not empty (command, argument)
  kErrMovieNoFile = 101510,      // a movie is asked to play before a file was named
  kErrMoviePlayer = 101520,      // the movie player could not be built or started
  kErrNestedTooDeep = 101600,    // (command, command, depth limit)

  // ---- scripts ----
  kErrTextBufferFull = 102000,   // the text box's message would overflow
  kErrTextValueTooLong = 102030, // a value shown in a message over 1024 bytes
  kErrFontUnavailable = 102040,  // a font that cannot be made
  kErrNoSuchScript = 102130,  // (command, script name)

  // ---- files and packs ----
  kErrFileUnreadable = 104010,       // (file)
  kErrFileOutOfMemory = 104030,      // out of memory while reading a file (file)
  kErrNoSuchFile = 104060,           // (file)
  kErrPackEntryDamaged = 104100,     // a damaged file in a pack (pack, file)
  kErrPackTooManyFolders = 104110,
  kErrPackFoldersTooDeep = 104111,
  kErrPackFormat = 104120,           // a pack of another format (pack)
  kErrTooManyPacks = 104130,         // (the most packs open at once)
  kErrTooManyPackEntries = 104140,   // (the most files in all packs)
  kErrPackEntryDuplicate = 104150,   // the same file in two packs (file)
  kErrScriptVersion = 105000,        // compiled scripts of another version
  kErrScreenModeRefused = 105210,    // the system refused the full-screen display mode
  kErrUnpackOutOfMemory = 106010,    // (file)

  // ---- variables and script flow ----
  kErrSubscriptRange = 107010,   // a subscript outside its array
  kErrNoVariable = 108010,       // a variable is used that does not exist
  kErrLoopEndWithoutStart = 108120,
  kErrNoSuchLabel = 108180,      // (label)
  kErrConversionKinds = 108200,  // a conversion needs one number and one string
  kErrNotNumeric = 108210,       // a text that is not a number converted to a number
  kErrNotString = 108220,        // a string operation on a variable that is not a string

  // ---- strings ----
  kErrPartStartBeyondEnd = 120010,    // the start of a part lies beyond the end of the text
  kErrPartPastEnd = 120020,           // a part runs past the end of the text
  kErrRemoveStartBeyondEnd = 120110,  // the same for a part to remove
  kErrRemovePastEnd = 120120,
  kErrMixedKinds = 160010,            // a string and a number in one operation

  // ---- internal errors, damaged game data ----
  kErrInternal = 900000,          // damaged data, or an internal limit passed
  kErrTextKind = 900010,          // a message entry of an unknown kind
  kErrUnknownOperation = 900030,  // a compiled expression holds an unknown operation
  kErrUnpackBuffer = 900040,      // a buffer too small to unpack a file (file)
  kErrUndefinedCommand = 900050,  // a command slot without a handler
  kErrInitialValueRange = 900070,  // an initial value names a variable beyond the table
  kErrTitleTooLong = 901000,      // a game title longer than 128 bytes
  kErrSettingRange = 901020,      // a game setting out of range
  kErrScriptListDamaged = 901030,
  kErrPackUnreadable = 901040,    // a pack file cannot be opened (pack)
};

// Internal codes of the sound thread: negative, never shown through the report path. The first
// one ends the sound thread with its own message box (audio/). Loading and decoding sounds:
enum SoundErrorCode : int {
  kSndOggOpen = -1030,          // vorbisfile refused the stream
  kSndOggNotSeekable = -1040,
  kSndOggChained = -1045,       // more than one logical stream: refused with its own message
  kSndOggNoInfo = -1050,        // no stream information, or no length
  kSndOggTimeSeek = -2020,      // seeking to a start position failed
  kSndLoopSeek = -4030,         // seeking back to the loop start failed during a refill
  kSndWavOpen = -10030,         // no file data at all
  kSndWavNotRiff = -10040,
  kSndWavNotWave = -10050,
  kSndWavNoFmtFirst = -10060,   // the first chunk is not a format chunk of at least 14 bytes
  kSndWavNoData = -10070,
  kSndWavChunkOverrun = -10080,  // a chunk runs past the end of the file or of the RIFF chunk
  kSndWavNotPcm = -10200,
  kSndWavBadPcm = -10210,       // PCM, but not 8 or 16 bits, 1 or 2 channels, a matching block
                                // alignment and a rate of 1..384000
  kSndOggHole = -90001,         // the decoder met a gap in the data
  kSndOggBadLink = -90002,
};
