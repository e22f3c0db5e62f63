// The registers of the PC's serial port UARTs (National Semiconductor's
// 8250 family, the PC16550D data sheet's names in the comments): offsets from
// the port's base and the bits of each. The emulated UART (uart.cpp) is
// written with them; SIFTGATE.COM, which drives the caller's real UART under
// a DOS emulator, uses the same names from dos_side/uart.inc, which a unit
// test holds to these.
#pragma once
#include <cstdint>

// Register offsets from the base.
constexpr uint16_t RegData = 0;             // RBR read, THR write; DLL with DLAB
constexpr uint16_t RegInterruptEnable = 1;  // IER; DLM with DLAB
constexpr uint16_t RegInterruptId = 2;      // IIR read, FCR write
constexpr uint16_t RegLineControl = 3;      // LCR
constexpr uint16_t RegModemControl = 4;     // MCR
constexpr uint16_t RegLineStatus = 5;       // LSR
constexpr uint16_t RegModemStatus = 6;      // MSR
constexpr uint16_t RegScratch = 7;          // SCR
constexpr uint16_t RegisterCount = 8;

// IER bits.
constexpr uint8_t IerReceivedData = 0x01;      // ERBFI: received data available
constexpr uint8_t IerTransmitterEmpty = 0x02;  // ETBEI: THR empty
constexpr uint8_t IerModemStatus = 0x08;       // EDSSI: modem status change
// Bit 2 (ELSI, receiver line status) is kept but never fires: the line has no errors.
constexpr uint8_t IerWritable = 0x0F;

// IIR values (bits 0-3) and bits.
constexpr uint8_t IirNothingPending = 0x01;
constexpr uint8_t IirModemStatus = 0x00;
constexpr uint8_t IirTransmitterEmpty = 0x02;
constexpr uint8_t IirReceivedData = 0x04;
constexpr uint8_t IirCharacterTimeout = 0x0C;  // FIFO mode: data below the trigger level
constexpr uint8_t IirFifosEnabled = 0xC0;      // bits 6-7 with the FIFOs on (16550A)

// FCR bits.
constexpr uint8_t FcrEnable = 0x01;
constexpr uint8_t FcrClearReceive = 0x02;
constexpr uint8_t FcrTriggerShift = 6;

// LCR bits.
constexpr uint8_t LcrEightDataBits = 0x03;       // WLS1, WLS0 (with STB and PEN clear: 8N1)
constexpr uint8_t LcrDivisorLatchAccess = 0x80;  // DLAB

// MCR bits.
constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
constexpr uint8_t McrOut2 = 0x08;  // gates the interrupt output onto the IRQ line (PC wiring)
constexpr uint8_t McrWritable = 0x1F;

// LSR bits.
constexpr uint8_t LsrDataReady = 0x01;
constexpr uint8_t LsrTransmitterHoldingEmpty = 0x20;  // THRE
constexpr uint8_t LsrTransmitterEmpty = 0x40;         // TEMT

// MSR bits: changes (cleared by reading) and lines.
constexpr uint8_t MsrDeltaCts = 0x01;
constexpr uint8_t MsrDeltaDsr = 0x02;
constexpr uint8_t MsrTrailingEdgeRi = 0x04;
constexpr uint8_t MsrDeltaDcd = 0x08;
constexpr uint8_t MsrCts = 0x10;
constexpr uint8_t MsrDsr = 0x20;
constexpr uint8_t MsrRi = 0x40;
constexpr uint8_t MsrDcd = 0x80;
