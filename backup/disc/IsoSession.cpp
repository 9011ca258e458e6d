/*
 * Tears a session down, write before image.
 */
#include "backup/disc/IsoSession.h"

#include "backup/disc/IsoWriter.h"

IsoSession::~IsoSession() = default;

void IsoResetSession(IsoSession& s) {
    // Joins the threads still reading the image.
    oku::disc::stopWrite(s.job);
    oku::disc::resetImage(s);
}
