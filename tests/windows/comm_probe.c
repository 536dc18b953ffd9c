/*
 * What Wine's serial port does over a pseudo-terminal: every Win32
 * communications call the register link uses, with every line setting the
 * host settings can ask for, and the read time-out semantics the link relies
 * on (bytes already waiting come back at once; otherwise the first bytes end
 * the wait). Prints one line per call; run by scripts/wine-comm-probe, which
 * links a COM port of the Wine prefix to a pseudo-terminal that echoes every
 * byte back in upper case.
 *
 * Usage: comm_probe [PORT]   (default \\.\COM5)
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Prints the label padded to 60 columns, then ok or FAILED; only a failure adds the GetLastError
   code, so each probe is one line that a script can compare. */
static void report(const char* what, BOOL ok) {
    printf("%-60s %s", what, ok ? "ok" : "FAILED");
    if (!ok) printf(" (error %lu)", (unsigned long)GetLastError());
    printf("\n");
}

int main(int argc, char** argv) {
    const char* port = argc > 1 ? argv[1] : "\\\\.\\COM5";
    HANDLE h = CreateFileA(port, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    report("CreateFileA", h != INVALID_HANDLE_VALUE);
    /* Exits with 1 when the port cannot be opened, since every later call needs the handle. */
    if (h == INVALID_HANDLE_VALUE) return 1;
    /* The first handle was opened with share mode 0, so this second open is expected to fail; the
       report inverts the test, printing ok when it is refused. */
    HANDLE h2 = CreateFileA(port, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    report("second CreateFileA refused (no sharing)", h2 == INVALID_HANDLE_VALUE);
    if (h2 != INVALID_HANDLE_VALUE) CloseHandle(h2);

    /* The DCB is zeroed and DCBlength set before GetCommState. Every probe below then starts from
       a copy of this state, so no setting carries over from an earlier probe, including one that
       failed. */
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    report("GetCommState", GetCommState(h, &dcb));
    static const DWORD rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400};
    /* The count comes from the array size, so the loop covers all 13 rates. */
    for (unsigned i = 0; i < sizeof rates / sizeof rates[0]; ++i) {
        DCB d = dcb;
        d.BaudRate = rates[i];
        char what[64];
        snprintf(what, sizeof what, "SetCommState BaudRate %lu", (unsigned long)rates[i]);
        report(what, SetCommState(h, &d));
    }
    for (int bits = 5; bits <= 8; ++bits) {
        DCB d = dcb;
        d.BaudRate = 9600;
        d.ByteSize = (BYTE)bits;
        d.Parity = NOPARITY;
        d.StopBits = ONESTOPBIT;
        char what[64];
        snprintf(what, sizeof what, "SetCommState ByteSize %d", bits);
        report(what, SetCommState(h, &d));
    }
    static const struct {
        BYTE v;
        const char* n;
    } par[] = {{NOPARITY, "NOPARITY"},
               {EVENPARITY, "EVENPARITY"},
               {ODDPARITY, "ODDPARITY"},
               {MARKPARITY, "MARKPARITY"},
               {SPACEPARITY, "SPACEPARITY"}};
    /* fParity is set so that the parity mode is applied, not only stored. */
    for (unsigned i = 0; i < 5; ++i) {
        DCB d = dcb;
        d.BaudRate = 9600;
        d.ByteSize = 8;
        d.fParity = TRUE;
        d.Parity = par[i].v;
        char what[64];
        snprintf(what, sizeof what, "SetCommState Parity %s", par[i].n);
        report(what, SetCommState(h, &d));
    }
    static const struct {
        BYTE v;
        const char* n;
    } stop[] = {{ONESTOPBIT, "ONESTOPBIT"}, {ONE5STOPBITS, "ONE5STOPBITS"}, {TWOSTOPBITS, "TWOSTOPBITS"}};
    for (unsigned i = 0; i < 3; ++i) {
        DCB d = dcb;
        d.BaudRate = 9600;
        d.ByteSize = 8;
        d.StopBits = stop[i].v;
        char what[64];
        snprintf(what, sizeof what, "SetCommState StopBits %s", stop[i].n);
        report(what, SetCommState(h, &d));
    }
    /* The step is 3 from 0 and 4 after that, so fc takes 0, 3 and 7 and stops at 11. For 0 every
       handshake is off. For 3 DTR, RTS and XON/XOFF both ways are on, without CTS. For 7 CTS and
       DSR output flow are added as well. */
    for (int fc = 0; fc <= 7; fc += (fc == 0 ? 3 : 4)) {
        DCB d = dcb;
        d.BaudRate = 9600;
        d.ByteSize = 8;
        d.Parity = NOPARITY;
        d.StopBits = ONESTOPBIT;
        d.fBinary = TRUE;
        d.fParity = TRUE;
        d.fErrorChar = FALSE;
        d.fNull = FALSE;
        d.fAbortOnError = FALSE;
        d.fOutxCtsFlow = (fc & 4) != 0;
        d.fOutxDsrFlow = (fc & 2) && (fc & 4);
        d.fDsrSensitivity = fc != 0;
        d.fDtrControl = (fc & 1) || (fc & 4) ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE;
        d.fRtsControl = (fc & 1) || (fc & 2) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
        d.fTXContinueOnXoff = !(fc & 2);
        d.fOutX = (fc & 2) != 0;
        d.fInX = (fc & 1) != 0;
        char what[64];
        snprintf(what, sizeof what, "SetCommState FlowControl %d", fc);
        BOOL ok = SetCommState(h, &d);
        report(what, ok);
        DCB back;
        memset(&back, 0, sizeof back);
        back.DCBlength = sizeof back;
        /* The settings are read back only after a successful set, to show which flags the port
           really kept. */
        if (ok && GetCommState(h, &back)) {
            printf("   read back: CTS %u DSRout %u DSRsens %u DTR %u RTS %u TXcont %u OutX %u InX %u\n",
                   back.fOutxCtsFlow, back.fOutxDsrFlow, back.fDsrSensitivity, back.fDtrControl, back.fRtsControl,
                   back.fTXContinueOnXoff, back.fOutX, back.fInX);
        }
    }
    /* With interval and multiplier at MAXDWORD, the Win32 rule is that waiting bytes return at
       once and otherwise the first byte to arrive ends the wait, here within 1000 ms. The elapsed
       time printed shows which case applied. */
    COMMTIMEOUTS t = {MAXDWORD, MAXDWORD, 1000, 0, 0};
    report("SetCommTimeouts MAXDWORD/MAXDWORD/1000", SetCommTimeouts(h, &t));
    DWORD n = 0;
    report("WriteFile 5 bytes", WriteFile(h, "hello", 5, &n, NULL) && n == 5);
    char buf[64];
    DWORD start = GetTickCount();
    BOOL rd = ReadFile(h, buf, sizeof buf, &n, NULL);
    printf("ReadFile: ok %d, %lu bytes after %lu ms\n", rd, (unsigned long)n, (unsigned long)(GetTickCount() - start));
    DWORD errors = 0;
    COMSTAT st;
    memset(&st, 0, sizeof st);
    BOOL ce = ClearCommError(h, &errors, &st);
    report("ClearCommError", ce);
    if (ce) printf("   cbInQue %lu\n", (unsigned long)st.cbInQue);
    WriteFile(h, "abc", 3, &n, NULL);
    /* The pause lets the echo of the three bytes arrive, so cbInQue should count them. */
    Sleep(300);
    ce = ClearCommError(h, &errors, &st);
    printf("ClearCommError with 3 bytes echoed: ok %d cbInQue %lu\n", ce, (unsigned long)st.cbInQue);
    COMMTIMEOUTS f = {MAXDWORD, MAXDWORD, MAXDWORD, 0, 0};
    report("SetCommTimeouts MAXDWORD/MAXDWORD/MAXDWORD", SetCommTimeouts(h, &f));
    /* Waiting bytes must come back at once, also without a time limit; a
     * read that does not return is ended by the far side hanging up. */
    start = GetTickCount();
    /* ClearCommError does not consume input, so the echoed bytes are still waiting for this read. */
    rd = ReadFile(h, buf, sizeof buf, &n, NULL);
    printf("ReadFile (waiting bytes, no limit): ok %d, %lu bytes after %lu ms\n", rd, (unsigned long)n,
           (unsigned long)(GetTickCount() - start));
    COMMTIMEOUTS z = {MAXDWORD, MAXDWORD, 0, 0, 0};
    report("SetCommTimeouts MAXDWORD/MAXDWORD/0", SetCommTimeouts(h, &z));
    start = GetTickCount();
    /* The queue was emptied by the read before, so this measures a read with nothing waiting. */
    rd = ReadFile(h, buf, sizeof buf, &n, NULL);
    printf("ReadFile (nothing waiting, 0 ms): ok %d, %lu bytes after %lu ms\n", rd, (unsigned long)n,
           (unsigned long)(GetTickCount() - start));
    report("CloseHandle", CloseHandle(h));
    return 0;
}
