; WAITDSR: waits (at most about 20 seconds) until the caller on COM1 is
; there, as DOSBox's null-modem port shows it: DSR (or DCD) in the modem
; status register. Errorlevel 1 when nobody came.
        cpu     8086
        org     100h
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     bx, [6Ch]
        pop     ds
.poll:  mov     dx, 3FEh
        in      al, dx
        test    al, 0A0h
        jnz     .there
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        sub     ax, bx
        cmp     ax, 364
        jb      .poll
        mov     ax, 4C01h
        int     21h
.there: mov     ax, 4C00h
        int     21h
