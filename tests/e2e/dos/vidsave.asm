; VIDSAVE FILE: saves the displayed text page (4000 bytes of characters and
; attributes, from B000h in mode 7, else B800h) into FILE, so that a test
; outside the emulator can read what the local screen shows.
        cpu     8086
        org     100h
        cld
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.skip:  jcxz    .fail
        cmp     byte [si], ' '
        jne     .name
        inc     si
        dec     cx
        jmp     .skip
.name:  mov     dx, si
        add     si, cx
        mov     byte [si], 0
        mov     di, si
.trim:  cmp     di, dx
        je      .open
        cmp     byte [di-1], ' '
        jne     .open
        dec     di
        mov     byte [di], 0
        jmp     .trim
.open:  xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .fail
        mov     bx, ax
        mov     ah, 0Fh
        push    bx
        int     10h
        pop     bx
        mov     dx, 0B800h
        cmp     al, 7
        jne     .seg
        mov     dx, 0B000h
.seg:   push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     si, [4Eh]
        mov     ds, dx
        mov     dx, si
        mov     cx, 4000
        mov     ah, 40h
        int     21h
        pop     ds
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.fail:  mov     ax, 4C01h
        int     21h
