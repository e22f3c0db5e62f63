; FREEMEM FILE: writes the size of the largest free block of conventional
; memory (paragraphs, 4 hexadecimal digits) and the first memory-control
; block's segment into FILE, so a test can see whether a program left DOS's
; memory as it found it.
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
        ; This program holds all memory a .COM gets; give back what it needs not.
        mov     bx, 1000h
        mov     ah, 4Ah
        int     21h
        push    dx
        mov     bx, 0FFFFh
        mov     ah, 48h
        int     21h
        mov     ax, bx
        mov     di, text
        call    hex4
        mov     al, ' '
        stosb
        mov     ah, 52h                 ; list of lists: the first MCB at ES:[BX-2]
        int     21h
        mov     ax, [es:bx-2]
        push    ds
        pop     es
        call    hex4
        mov     ax, 0A0Dh
        stosw
        pop     dx
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .fail
        mov     bx, ax
        mov     dx, text
        mov     cx, 11
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.fail:  mov     ax, 4C01h
        int     21h

hex4:   push    ax
        mov     al, ah
        call    hex2
        pop     ax
hex2:   push    ax
        mov     cl, 4
        shr     al, cl
        call    .digit
        pop     ax
.digit: and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .d
        add     al, 7
.d:     stosb
        ret

text:   times 12 db 0
