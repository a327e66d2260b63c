// The commands that work on files only: checksum and gen-bin.

#include "cli/CliApp.h"
#include "cli/Commands.h"
#include "files/FlashImage.h"
#include "files/ParameterTable.h"
#include "files/ProgramFile.h"
#include "isp/IspState.h"

int ChecksumCommand(CliSession& session, const std::string& file) {
    const ProgramFileLoad load = LoadProgramFile(file);
    if (!load.ok) {
        session.err << "quorvel-isp: " << load.message << "\n";
        return kExitUsage;
    }
    session.out << ChecksumCaption(load.checksum) << "\n"
                << "Length : " << load.length << "\n";
    session.Data()["checksum"] = load.checksum;
    session.Data()["length"] = load.length;
    return kExitOk;
}

int GenBinCommand(CliSession& session, const std::string& in, const std::string& out,
                  const GenBinOptions& options) {
    const ProgramFileLoad load = LoadModifyImageFile(in);
    const bool found = load.ok && FindParameterTable();
    if (!found) {
        // A file that does not load, or holds no table to patch, is a file error.
        session.out << "Load file is invalid for modify\n";
        session.err << "quorvel-isp: "
                    << (load.ok ? "IN: '" + in + "' holds no parameter table; nothing was written"
                                : load.message)
                    << "\n";
        return kExitUsage;
    }
    // Said at once: writing into a FIFO waits for its reader.
    session.out << "Load file ready\n" << std::flush;
    // What was not given stays as the image holds it.
    TableValues values = CurrentTableValues();
    if (options.vid) values.vid = *options.vid;
    if (options.pid) values.pid = *options.pid;
    for (size_t i = 0; i < values.texts.size(); ++i)
        if (options.strings[i]) values.texts[i] = *options.strings[i];
    // A FIFO's reader is waited for until a stop request (the exit code then says so).
    const TableWrite write = WriteModifiedImage(out, values.vid, values.pid, values.texts,
                                                [] { return gStopRequest.load(); });
    switch (write.error) {
        case TableWriteError::None:
            session.out << HexDigits4(write.sum) << "\n";
            session.Data()["file"] = out;
            session.Data()["checksum"] = write.sum;
            return kExitOk;
        case TableWriteError::InvalidInteger:
            session.err << "quorvel-isp: " << write.message << "\n";
            return kExitUsage;
        default:
            session.err << "quorvel-isp: " << (write.message.empty() ? "cannot write " + out
                                                                     : write.message)
                        << "\n";
            return kExitFailed;
    }
}
