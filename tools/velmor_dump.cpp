// velmor-dump: the viewer's pipelines on the command line, for scripts and tests.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"
#include "velmor/version.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
    const char* help;
};

constexpr Command commands[] = {
    {"report", cmd_report, "report [--encoding cp932|utf-8] FILE",
     "Writes to standard output the exact bytes the viewer's Save writes right after\n"
     "      opening FILE: the hex dump of the header, a separator and the element table;\n"
     "      in code page 932 (the default) or, with --encoding utf-8, in UTF-8.\n"
     "      Exit status: 0 written; 1 standard output cannot be written; 2 FILE cannot be\n"
     "      opened or is shorter than 132 bytes, or bad arguments."},
    {"elements", cmd_elements, "elements [-v] FILE",
     "Walks FILE with the stream reader and prints one tab-separated line per element:\n"
     "      offset (decimal), tag (GGGG,EEEE), VR, length (decimal or \"undefined\"),\n"
     "      nesting depth, sequence tag (GGGG,EEEE) or \"-\" at depth 0, encapsulation\n"
     "      flag (0 or -1); the (0002,0010) line has one more field, the transfer\n"
     "      syntax UID as the reader applies it. Log lines go to standard error;\n"
     "      -v writes the reader's debug log too. Exit status: 0 when the walk reaches\n"
     "      the end of the file; 1 when FILE cannot be opened or is shorter than 132\n"
     "      bytes, or when the walk ends early on a read error, a value running past\n"
     "      the end of the file (\"Unexpected end of file\") or lack of memory; the\n"
     "      lines printed up to that point stand."},
    {"pixels", cmd_pixels, "pixels FILE [OUT]",
     "Extracts the image record as the viewer does and prints its fields as name=value;\n"
     "      with OUT, writes the pixel buffer (decoded for compressed data) to OUT:\n"
     "      frame after frame, colour samples pixel by pixel unless planar_configuration=1;\n"
     "      1-bit samples packed as stored (eight pixels a byte, first pixel in the lowest\n"
     "      bit); 8-bit samples one a byte in the order written (big-endian OW words too);\n"
     "      12- and 16-bit samples as 2-byte and 32-bit samples as 4-byte numbers in host\n"
     "      byte order, whatever the file's byte order. YBR JPEG data, YBR_RCT/YBR_ICT\n"
     "      JPEG 2000 data and JPEG XL colour come out as RGB (photometric=3), and so do\n"
     "      MPEG-2, H.264 and HEVC video: 8-bit RGB, every frame of the stream (Number of\n"
     "      Frames, or the stream's own count without it). A transfer syntax without a\n"
     "      decoder is named in the log: \"Unsupported transfer syntax UID (NAME)\".\n"
     "      Frames are decoded on every core and written as they come, so memory holds\n"
     "      a frame per core, not the image; an existing OUT is overwritten in place and\n"
     "      cut to length. When the image cannot be loaded, an OUT this run created is\n"
     "      removed (one that was there is left empty, or untouched when nothing had\n"
     "      been decoded yet). The record is printed once the pixels are written.\n"
     "      Exit status: 0 done; 1 FILE cannot be opened, its image cannot be loaded, or\n"
     "      OUT cannot be written."},
    {"picture", cmd_picture,
     "picture FILE OUT [--level L] [--width W] [--frame N] [--size WxH|full] [--window N] [--invert] "
     "[--overlays]",
     "Runs the whole Open pipeline and writes the picture the viewer shows of frame N\n"
     "      (1-based, default 1; a video frame is decoded from the clean start before it)\n"
     "      as PNG (OUT ending in .png, gray or colour), binary PGM\n"
     "      (.pgm, gray pictures) or binary PPM (.ppm). The picture is 256 x 256 unless\n"
     "      --size asks for W x H (the frame fitted, its aspect kept, between black bands)\n"
     "      or for the frame's own size (full, one pixel per pixel). Gray images go\n"
     "      through the Modality LUT or rescale, then the file's first window or VOI LUT;\n"
     "      --window N applies choice N instead: the file's windows, its VOI LUTs, the CT\n"
     "      presets (brain, subdural, stroke, lung, mediastinum, abdomen, liver, bone) when\n"
     "      the modality is CT, \"auto (min–max)\" and \"auto (1–99 %)\", in that order.\n"
     "      MONOCHROME1, Presentation LUT Shape INVERSE and --invert each invert; two cancel.\n"
     "      --overlays draws the overlay planes (60xx) in yellow, and so writes colour: a\n"
     "      .pgm OUT is refused; a plane that cannot be read is named on standard error\n"
     "      and the picture is written without it. --level and --width stand for the\n"
     "      window a previous file left; the file's own window wins.\n"
     "      Exit status: 0 written; 1 FILE cannot be opened, is shorter than 132 bytes,\n"
     "      its image cannot be shown or holds no frame N (the message gives the count),\n"
     "      the picture offers no window N, or OUT cannot be written."},
    {"series", cmd_series, "series [--files] PATH...",
     "Scans the files and folders (recursively, following symbolic links but never\n"
     "      round a loop), reading each file up to its pixel data on every core, and\n"
     "      prints one tab-separated line per series: patient ID, study instance UID,\n"
     "      series instance UID, series number, modality, series description and image\n"
     "      count (the frames of multi-frame files included). With --files, each series'\n"
     "      files follow in display order, one a line after a tab, a multi-frame file\n"
     "      once per frame with its frame number (1-based) after another tab. Display\n"
     "      order: along the slice normal when every image has a position and the same\n"
     "      orientation; otherwise by instance number; otherwise by content time, then\n"
     "      acquisition time; otherwise by file name, numbers by value. The files and\n"
     "      folders passed over go to standard error with the reason, one a line.\n"
     "      A DICOMDIR given, or found at the top of a folder given, stands for its\n"
     "      folder: the files are listed from its directory records, not read, and\n"
     "      the files it names that are missing go to standard error.\n"
     "      Exit status: 0 series found; 1 no DICOM file found."},
    {"diff", cmd_diff, "diff [--ignore GGGG]... [--no-private] FILE1 FILE2",
     "Walks both headers as the viewer lists them (up to Pixel Data) and prints one\n"
     "      tab-separated line per element that differs, matched by tag path such as\n"
     "      (300A,00B0)[2].(300A,0111)[0].(300A,0112) (items numbered from 0):\n"
     "      \"-\", path, value for an element only in FILE1; \"+\", path, value for one\n"
     "      only in FILE2; \"~\", path, FILE1's value, FILE2's value for a value that\n"
     "      differs. Values are compared as the bytes the files hold (binary numbers\n"
     "      each in its file's byte order) and shown as the element table shows them,\n"
     "      control characters as \\n, \\r, \\t or \\xNN.\n"
     "      A sequence or item present in one file alone is listed with everything in\n"
     "      it; delimiters are not compared. Lines come in tag path order.\n"
     "      --ignore GGGG leaves out group GGGG (hexadecimal; repeatable) and what its\n"
     "      sequences hold; --no-private leaves out the private (odd) groups.\n"
     "      Exit status: 0 the headers are the same; 1 they differ; 2 a file cannot be\n"
     "      opened, is a folder or is shorter than 132 bytes, or bad arguments."},
    {"json", cmd_json, "json [--pretty] [--bulk-threshold N] [--pixel-data] FILE",
     "Writes FILE's data set (without its file meta information) in the DICOM JSON\n"
     "      model: one member a tag (8 upper-case hex digits) with its \"vr\" and its\n"
     "      \"Value\" array (numbers for IS, DS, US, SS, UL, SL, FL, FD, SV and UV; person\n"
     "      names as objects of Alphabetic, Ideographic and Phonetic; AT as 8 hex digits;\n"
     "      items as objects), text decoded with the file's character sets into UTF-8.\n"
     "      OB, OD, OF, OL, OV, OW and UN values up to N bytes (default 1024) are written\n"
     "      as \"InlineBinary\" (Base64), longer ones as \"BulkDataURI\": file://PATH\n"
     "      #offset=O&length=L, the bytes of FILE that hold the value. Pixel Data is a\n"
     "      BulkDataURI unless --pixel-data lets it (or its fragments, with their item\n"
     "      headers) follow the threshold too. A DS or IS value that is no valid number is\n"
     "      written as a string and named on standard error. --pretty indents.\n"
     "      Exit status: 0 written; 1 FILE cannot be opened or is no DICOM file, or the\n"
     "      reader stopped at a fault (the elements before it are written, the fault is\n"
     "      named on standard error), or standard output cannot be written."},
    {"xml", cmd_xml, "xml [--bulk-threshold N] [--pixel-data] FILE",
     "Writes FILE's data set in the native DICOM XML model (NativeDicomModel, UTF-8):\n"
     "      one DicomAttribute a tag with its tag, vr, keyword (or privateCreator), then\n"
     "      numbered Value, PersonName (name groups and components) or Item elements,\n"
     "      InlineBinary (Base64) or BulkData uri=, with the bulk data rules and exit\n"
     "      status of json."},
    {"extract", cmd_extract, "extract FILE OUT",
     "Writes the document that FILE encapsulates in Encapsulated Document (0042,0011)\n"
     "      (Encapsulated PDF, CDA, STL, OBJ or MTL) to OUT byte for byte, without the\n"
     "      pad byte that makes its length even: the length is Encapsulated Document\n"
     "      Length (0042,0015) when that is the value's length or one less; without it,\n"
     "      a PDF's zero byte after its final %%EOF (and end of line) is left out. A\n"
     "      length that disagrees by more is named on standard error and the whole value\n"
     "      is written. Prints the kind and the length written (\"PDF 1234 bytes\").\n"
     "      Exit status: 0 written; 1 FILE cannot be opened, is no DICOM file, holds no\n"
     "      encapsulated document or ends inside it, or OUT cannot be written (an OUT\n"
     "      left unfinished is removed)."},
    {"sr", cmd_sr, "sr FILE",
     "Prints the content tree of the structured report (or key object selection)\n"
     "      FILE holds, one line per content item, indented two spaces per level:\n"
     "      position (1, 1.1, 1.2.1...), relationship type (none at the root), value type,\n"
     "      concept name as (VALUE, SCHEME, \"MEANING\"), then \" = \" and the value: quoted\n"
     "      text for TEXT, DATETIME, DATE, TIME, UIDREF and PNAME (control characters\n"
     "      escaped); a code for CODE; the number and its units for NUM (\"no value\"\n"
     "      and the qualifier without one); (SOP class, SOP instance) with frames,\n"
     "      segments, channels and presentation state for COMPOSITE, IMAGE and WAVEFORM;\n"
     "      the graphic type and x/y (x/y/z) points for SCOORD (SCOORD3D, with its frame\n"
     "      of reference after \"in\"); the range type and its samples, offsets or\n"
     "      datetimes for TCOORD. A CONTAINER shows its continuity in brackets, an\n"
     "      observation datetime follows in braces, and an item that refers to another\n"
     "      reads \"RELATIONSHIP -> POSITION\". Text is decoded with the file's character\n"
     "      sets into UTF-8.\n"
     "      Exit status: 0 printed; 1 FILE cannot be opened, is no DICOM file or holds no\n"
     "      Value Type (0040,A040) at its top level, or the reader stopped at a fault (the\n"
     "      items before it are printed, the fault is named on standard error)."},
    {"echo", run_echo, "echo SERVER [OPTIONS]",
     "Asks the archive SERVER whether it answers: C-ECHO over DIMSE, a QIDO-RS\n"
     "      request over DICOMweb. SERVER is the name of a server configured in the\n"
     "      viewer (File > PACS...) or an address: http(s)://[USER[:PASSWORD]@]HOST/PATH\n"
     "      (the DICOMweb base URL) or dimse://[CALLING:]CALLED@HOST[:PORT] (AE titles;\n"
     "      calling AE VELMOR and port 104 unless given). Credentials for DICOMweb come\n"
     "      from the address, from VELMOR_PACS_USER, VELMOR_PACS_PASSWORD or\n"
     "      VELMOR_PACS_TOKEN (a bearer token), or are asked for on the terminal.\n"
     "      OPTIONS, for every archive command: --timeout SECONDS (default 30, for\n"
     "      connecting and each wait on the server), --calling-ae AE, --self-signed\n"
     "      (accept a TLS certificate no authority signed), --move (retrieve with\n"
     "      C-MOVE even when the server offers C-GET), --move-port PORT (where Velmor\n"
     "      receives a C-MOVE; the server must know it under the calling AE title).\n"
     "      Exit status: 0 the server answered; 1 it did not (the message names the\n"
     "      server and what failed); 2 bad arguments."},
    {"query", run_query,
     "query SERVER [--patient P] [--id ID] [--date A-B] [--modality M] [--accession A] [--series STUDY_UID]",
     "Queries SERVER's studies (QIDO-RS or C-FIND at study level) and prints one\n"
     "      tab-separated line per study: patient ID, patient name, study instance UID,\n"
     "      study date, modalities, accession number, study description, series count\n"
     "      and instance count (\"-\" when the archive does not say). --patient takes *\n"
     "      and ? wildcards; --date A-B is a range of YYYYMMDD dates (A-, -B or one date).\n"
     "      With --series, prints the study's series instead: study instance UID, series\n"
     "      instance UID, series number, modality, series description, instance count.\n"
     "      Exit status as echo's."},
    {"retrieve", run_retrieve, "retrieve SERVER STUDY_UID [SERIES_UID] DIR",
     "Retrieves the study, or one of its series, into DIR (made when missing): WADO-RS,\n"
     "      or C-GET (C-MOVE when the server refuses C-GET, or with --move). Each\n"
     "      instance is written whole as DIR/SOP_INSTANCE_UID.dcm (a temporary name,\n"
     "      then renamed; an instance without a valid UID fails the retrieve) and its\n"
     "      path printed as it arrives. On a failure or Ctrl+C, every file the retrieve\n"
     "      wrote is removed again. Exit status as echo's."},
    {"send", run_send, "send SERVER FILE...",
     "Stores the files in SERVER: STOW-RS or C-STORE. Exit status: 0 every file was\n"
     "      stored; 1 the server refused one or more (named) or failed; 2 bad arguments."},
};

void print_help(std::FILE* out)
{
    std::fprintf(out, "usage: velmor-dump COMMAND ARGS...\n\ncommands:\n");
    for (const Command& c : commands) {
        std::fprintf(out, "  %s\n      %s\n", c.usage, c.help);
    }
    std::fprintf(out, "\nexit status: as each command above states; 2 for bad arguments or an\n"
                      "unknown command. Each error line reads \"velmor-dump: FILE: MESSAGE\", with\n"
                      "the message the viewer shows (UTF-8).\n");
}

bool is_help(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// COMMAND --help (or -h) anywhere after the command: that command's help alone.
bool asks_help(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        if (is_help(argv[i])) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        print_help(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        print_help(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("velmor-dump %s\n", VELMOR_VERSION);
        return 0;
    }
    for (const Command& c : commands) {
        if (std::strcmp(argv[1], c.name) == 0) {
            if (asks_help(argc - 2, argv + 2)) {
                std::printf("usage: velmor-dump %s\n      %s\n", c.usage, c.help);
                return 0;
            }
            return c.run(argc - 2, argv + 2);
        }
    }
    std::fprintf(stderr, "velmor-dump: unknown command '%s'\n", argv[1]);
    print_help(stderr);
    return 2;
}
