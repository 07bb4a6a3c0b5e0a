// error_texts.cpp: the error messages of a compiled game. Each template's conversions are the
// arguments the engine passes with that code, in order (the comment after each row): names,
// paths and texts as %s, a checked 64-bit argument value as %lld, bounds and counts as %d.
// Codes reported without arguments have no conversions.
#include "error_texts.h"

namespace {

const ErrorTemplate kTemplates[] = {
    {100010, "Out of memory."},
    {100030, "%s: [%s] is not a kind of file this command can use."},  // command, file
    {100070, "[%s] is not a BMP file."},                                // file
    {100080, "A BMP file has a pixel-data offset below 11."},
    {100090, "Compressed BMP files with 4 or 8 bits per pixel are not supported."},
    {100091, "[%s] is larger than 8192 x 8192 pixels."},  // file
    {100092, "BMP files stored top-down are not supported."},
    {100200, "A PNG file could not be read."},
    {100210, "A JPEG file could not be read."},
    {100215, "A GIF file could not be read."},
    {100220, "[%s] is a Photoshop file; Photoshop files cannot be shown."},  // file
    {100230, "The folder [%s] does not exist."},                            // path component
    {100240, "%s: a new object needs a priority."},                         // command
    {100242, "The name [%s] contains a space."},                            // whole name
    {100243, "%s: give both the width and the height of a layer."},         // command
    {100244, "%s: a layer's width and height can only be given together with an image."},
    {100260, "%s: the new menu item [%s] needs a label."},  // command, path
    {100310, "The layer [%s] (%d x %d) and its mask [%s] (%d x %d) differ in size."},
    {101000, "%s: %s = %lld is outside %d..%d."},  // command, argument, value, lower, upper
    {101010, "%s: %s is below its lowest value."},  // command, argument
    {101020, "%s: %s = %lld is outside -1..16777215."},  // command, argument, value
    {101030, "%s: %s = %lld is outside 0..16777215."},   // command, argument, value
    {101100, "An array may hold at most %d elements."},  // 4000000
    {101110, "An array must hold at least one element."},
    {101140, "A value of the wrong kind was stored: a number into a string variable, a string "
             "into a numeric one, or into a variable that is not declared."},
    {101150, "This system variable cannot be changed."},
    {101210, "%s: %s = %lld is above %d."},  // command, argument, value, limit
    {101220, "%s: %s = %lld is negative."},  // command, argument, value
    {101230, "%s: the layer [%s] does not exist."},  // command, path
    {101240, "%s: %s names a font that is not installed."},  // command, argument
    {101250, "%s: [%s] does not exist."},  // command, path
    {101280, "%s: a layer folder cannot take an image."},  // command
    {101281, "%s: %s cannot be combined with a rectangle."},  // command, argument
    {101282, "%s: %s cannot be combined with a rectangle."},  // command, argument
    {101283, "%s: %s cannot be combined with a rectangle."},  // command, argument
    {101284, "%s: %s cannot be combined with a rectangle."},  // command, argument
    {101291, "%s: [%s] is a folder; a plain layer is needed here."},  // command, path
    {101292, "%s: a sound folder cannot take a file."},  // command
    {101293, "A thread name names a folder."},
    {101295, "%s: %s needs both coordinates."},      // command, argument
    {101296, "%s: %s needs a destination layer."},   // command, argument
    {101297, "%s: %s needs a destination layer."},   // command, argument
    {101298, "%s: %s needs a destination layer."},   // command, argument
    {101300, "[%s] %s without a matching open %s."},  // command, command, opening command
    {101310, "A window setting is out of range."},
    {101320, "%s: a new window needs a title."},  // command
    {101330, "%s: %s = %lld; window 0 cannot be hidden."},  // command, argument, value
    {101400, "%s: the thread [%s] does not exist."},  // command, thread name
    {101420, "The SYSTEM thread cannot be ended."},
    {101450, "%s: %s needs a text that is not empty."},  // command, argument
    {101510, "No movie file is set."},
    {101520, "The movie could not be played."},
    {101600, "[%s] %s is nested more than %d deep."},  // command, command, 64
    {102000, "The message is too long for the text box."},
    {102030, "A value shown in the text box is longer than 1024 bytes."},
    {102040, "The font could not be made."},
    {102100, "%s: %s: the save file [%s] does not exist."},  // command, argument, file
    {102110, "%s: %s: the block is not in the save file."},  // command, argument
    {102120, "%s: the saved data does not fit a variable declared with %s."},  // command, declare
    {102130, "%s: no script is called [%s]."},  // command, script name
    // command, file, error number, its text (empty for numbers without a text)
    {102140, "%s: the save file [%s] cannot be written (error %d: %s)."},
    {102150, "A save file name cannot contain a folder."},
    {102160, "%s: the save file name [%s] is longer than 32 bytes."},  // command, name
    {102170, "%s: %s: block %d is already filled."},  // command, argument, block number
    {104010, "[%s] could not be read."},  // file
    {104030, "Out of memory while reading [%s]."},  // file
    {104060, "[%s] does not exist."},  // file
    {104100, "A damaged file was found in a pack.\n\nPack = %s\nFile = %s"},  // pack, file
    {104110, "There are too many folders."},
    {104111, "Folders are nested too deep."},
    {104120, "The pack file does not match the current format.\n\n[%s]"},  // pack
    {104130, "At most %d pack files can be used at once."},  // 100
    {104140, "The packs hold more than %d files in all."},  // 100000
    {104150, "The file [%s] is in two packs."},  // file
    {105000, "The compiled scripts are of another version; compile them again."},
    {105210, "The screen mode could not be changed."},
    {106010, "Out of memory while unpacking [%s]."},  // file
    {107010, "A subscript is outside its array."},
    {108010, "A variable is used that does not exist."},
    {108030, "This is not a save file."},
    {108040, "The save file is of another version."},
    {108050, "A layer block cannot be loaded into a variable."},
    {108070, "The saved data is larger than 40,000,000 bytes."},
    {108080, "The saved data has another number of dimensions."},
    {108090, "The saved data has dimensions of another size."},
    {108100, "A variable block cannot be loaded into a layer."},
    {108110, "The saved layer block is damaged."},
    {108120, "The end of a loop was reached with no loop open."},
    {108180, "The label [%s] does not exist."},  // label
    {108200, "A conversion needs one number and one string."},
    {108210, "A text that is not a number was converted to a number."},
    {108220, "A string operation was used on a variable that is not a string."},
    {110010, "The sound device could not be set up."},
    {110200, "Too many sound commands are waiting."},
    {120010, "The start of the part lies beyond the end of the text."},
    {120020, "The part runs past the end of the text."},
    {120110, "The start of the removed part lies beyond the end of the text."},
    {120120, "The removed part runs past the end of the text."},
    {160010, "A string and a number were combined in one operation."},
    {900000, "Internal error: damaged data."},
    {900010, "Internal error: the text box holds an unknown code."},
    {900030, "Internal error: a compiled expression holds an unknown operation."},
    {900040, "Internal error: a buffer is too small to unpack [%s]."},  // file
    {900050, "This command is not defined."},
    {900070, "Internal error: an initial value names a variable beyond the variable table."},
    {901000, "The game title is longer than 128 bytes."},
    {901020, "A game setting is out of range."},
    {901030, "The script list is damaged."},
    {901040, "The pack file [%s] could not be opened."},  // pack
};

}  // namespace

const ErrorTemplate* ErrorTemplates(int* count) {
  *count = int(sizeof kTemplates / sizeof kTemplates[0]);
  return kTemplates;
}

const char* const kErrnoTexts[kErrnoTextCount] = {
    "Success",
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted system call",
    "Input/output error",
    "No such device or address",
    "Argument list too long",
    "Exec format error",
    "Bad file descriptor",
    "No child processes",
    "Resource temporarily unavailable",
    "Cannot allocate memory",
    "Permission denied",
    "Bad address",
    "Block device required",
    "Device or resource busy",
    "File exists",
    "Invalid cross-device link",
    "No such device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "Too many open files in system",
    "Too many open files",
    "Inappropriate ioctl for device",
    "Text file busy",
    "File too large",
    "No space left on device",
    "Illegal seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Numerical argument out of domain",
    "Numerical result out of range",
    "Resource deadlock avoided",
    "File name too long",
};
