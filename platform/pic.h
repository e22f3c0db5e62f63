// Inside the platform: the two 8259 interrupt controllers as the devices that
// raise IRQs see them. Programs reach them through ports 20h/21h and A0h/A1h.
#pragma once
#include <cstdint>

// Masks as the BIOS leaves them after start-up, nothing requested or in
// service; registers the controllers' ports.
void pic_start();
// A device's interrupt line went from inactive to active (the controllers are
// edge-triggered, as in the PC): the IRQ is requested until it is delivered.
void pic_raise(int irq);
// Calls the handler in the vector of each requested IRQ that is unmasked and
// not held back by an IRQ of equal or higher priority in service, while the
// processor's interrupt flag is set.
void pic_deliver();
// The vector an IRQ reaches: 08h-0Fh for IRQ 0-7, 70h-77h for IRQ 8-15.
uint8_t pic_vector(int irq);
