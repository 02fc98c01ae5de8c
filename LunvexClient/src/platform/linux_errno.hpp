// Linux's errno numbers, spelt out: mingw's <errno.h> numbers several of them differently
// (ENOBUFS is 119 there, 105 on Linux), and the layer speaks Linux's on every system. On Linux
// they are <cerrno>'s own (platform/linux/error_code.cpp checks).
#pragma once

namespace lunvex::platform::linux_errno {

constexpr int kEPERM = 1;
constexpr int kENOENT = 2;
constexpr int kESRCH = 3;
constexpr int kEINTR = 4;
constexpr int kEIO = 5;
constexpr int kEBADF = 9;
constexpr int kEAGAIN = 11;
constexpr int kENOMEM = 12;
constexpr int kEACCES = 13;
constexpr int kEFAULT = 14;
constexpr int kEBUSY = 16;
constexpr int kEEXIST = 17;
constexpr int kENODEV = 19;
constexpr int kENOTDIR = 20;
constexpr int kEINVAL = 22;
constexpr int kEMFILE = 24;
constexpr int kENOSPC = 28;
constexpr int kEROFS = 30;
constexpr int kEPIPE = 32;
constexpr int kERANGE = 34;
constexpr int kENAMETOOLONG = 36;
constexpr int kELOOP = 40;
constexpr int kENODATA = 61;
constexpr int kEBADMSG = 74;
constexpr int kEOVERFLOW = 75;
constexpr int kEILSEQ = 84;
constexpr int kENOTSOCK = 88;
constexpr int kEDESTADDRREQ = 89;
constexpr int kEMSGSIZE = 90;
constexpr int kEPROTOTYPE = 91;
constexpr int kENOPROTOOPT = 92;
constexpr int kEPROTONOSUPPORT = 93;
constexpr int kESOCKTNOSUPPORT = 94;
constexpr int kEOPNOTSUPP = 95;
constexpr int kEPFNOSUPPORT = 96;
constexpr int kEAFNOSUPPORT = 97;
constexpr int kEADDRINUSE = 98;
constexpr int kEADDRNOTAVAIL = 99;
constexpr int kENETDOWN = 100;
constexpr int kENETUNREACH = 101;
constexpr int kENETRESET = 102;
constexpr int kECONNABORTED = 103;
constexpr int kECONNRESET = 104;
constexpr int kENOBUFS = 105;
constexpr int kEISCONN = 106;
constexpr int kENOTCONN = 107;
constexpr int kESHUTDOWN = 108;
constexpr int kETOOMANYREFS = 109;
constexpr int kETIMEDOUT = 110;
constexpr int kECONNREFUSED = 111;
constexpr int kEHOSTDOWN = 112;
constexpr int kEHOSTUNREACH = 113;
constexpr int kEALREADY = 114;
constexpr int kEINPROGRESS = 115;
constexpr int kECANCELED = 125;

}  // namespace lunvex::platform::linux_errno
