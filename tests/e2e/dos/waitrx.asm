; WAITRX: waits (at most about 20 seconds) for the caller's first byte on
; COM1 and takes it, as a board waits for a caller who has connected: on
; DOSBox's null-modem port with transparent:1 DSR is up before anyone is
; there, so only a byte shows the caller. Errorlevel 1 when nobody came.
        cpu     8086
        org     100h
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     bx, [6Ch]
        pop     ds
.poll:  mov     dx, 3FDh
        in      al, dx
        test    al, 1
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
.there: mov     dx, 3F8h
        in      al, dx
        mov     ax, 4C00h
        int     21h
