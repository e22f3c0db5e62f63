; SIFTGATE.COM: the DOS side of the bridge to siftgate on the host.
;
; PCBoard inside a DOS emulator cannot start a host program, so this program
; stands where the tester would: it leaves its command tail, the current
; drive and directory, the caller's COM port and the video mode as a request
; in the spool directory named by SGTSPOOL (a directory the emulator shares
; with the host), waits for sgtbridge to run the pass and answer, shows the
; pass's final screen, and ends with the pass's exit code. The file protocol
; is described in bridge/protocol.h; its names and numbers are in
; protocol.inc, the UART's in uart.inc.
;
; It takes no memory beyond its own program block and hooks no interrupt, so
; PCBoard finds its memory as it left it. In this directory:
; nasm -f bin siftgate.asm -o SIFTGATE.COM

        cpu     8086
        org     100h

%include "protocol.inc"
%include "uart.inc"

; sgtbridge has CLAIM_WAIT_TICKS (about 4 seconds) to take the request. Once
; it has, it shows that it lives by rewriting ID.LIV (LIVE_BYTES: "SGTLIVE "
; and a counter) at least once a second; its bytes unchanged, or the file not
; there, for LIVE_SILENCE_TICKS (10 seconds) mean the bridge is gone.
; DOSBox's own programs on its drive Z: are stubs that call into the emulator
; with the instruction FE 38; RESCAN is run only when its file holds one
; within this many bytes.
RESCAN_PROBE    equ     32
STACK_SIZE      equ     512
BDA             equ     0040h
; A divisor nobody set becomes this one: 115200 baud.
DIVISOR_115200  equ     1

; DX from UART register %1 to register %2 of the same port (both offsets
; from its base), in the fewest bytes.
%macro  uart_reg 2
%assign %%step (%2) - (%1)
%if %%step == 1
        inc     dx
%elif %%step == -1
        dec     dx
%elif %%step > 0
        add     dx, %%step
%elif %%step < 0
        sub     dx, -%%step
%endif
%endmacro

start:
        cld
        ; DOS leaves the memory after the program as it was: clear the data.
        mov     di, bss_start
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        ; The stack within the program block, and the block cut down to it,
        ; so that DOS has memory for RESCAN (see refresh_listings).
        mov     sp, stack_top
        mov     bx, stack_top + 15
        mov     cl, 4
        shr     bx, cl
        mov     ah, 4Ah
        int     21h
        mov     ax, [2Ch]
        mov     [psp_env], ax
        call    check_switch

        ; SGTSPOOL, the spool directory.
        mov     si, env_spool
        mov     di, spool
        mov     cx, 64
        call    get_env
        jnc     have_spool
        mov     si, msg_no_spool
        call    puts_err
        jmp     fail_exit
have_spool:
        ; spool + '\' is the prefix of every spool file name.
        mov     di, spool
        call    strend
        mov     [spool_end], di
        cmp     di, spool
        je      .add
        cmp     byte [di-1], '\'
        je      .noadd
.add:   mov     byte [di], '\'
        inc     di
.noadd: mov     [id_at], di

        ; The caller's COM port: SGTCOM=1..4, else COM1 when the BIOS lists it.
        mov     si, env_com
        mov     di, combuf
        mov     cx, 2
        call    get_env
        mov     al, '1'
        jc      .port
        mov     al, [combuf]
.port:  cmp     al, '1'
        jb      .noport
        cmp     al, '4'
        ja      .noport
        mov     [port_digit], al
        sub     al, '1'
        xor     ah, ah
        shl     ax, 1
        mov     bx, ax
        push    ds
        mov     ax, BDA
        mov     ds, ax
        mov     ax, [bx]
        pop     ds
        mov     [port_base], ax
        or      ax, ax
        jnz     .portok
.noport:
        mov     byte [port_digit], '0'
        mov     word [port_base], 0
.portok:

        call    make_id
        jc      fail_spool

        ; A /CHECK leaves ID.CHK in the current directory for the bridge to find,
        ; and reads the bridge's sign of life in the spool before it waits.
        cmp     byte [check_mode], 0
        je      .nochk
        call    write_check_file
        mov     di, mark_first
        call    read_marker
        mov     [mark_first_len], cx
.nochk:
        call    write_request
        jc      fail_spool
        cmp     byte [check_mode], 0
        jne     .wait
        call    uart_open
.wait:
        call    wait_answer
        jc      no_answer

        call    read_answer
        call    flush_tx
        call    uart_close
        mov     si, ext_scr
        call    load_screen
        call    show_answer_text
        call    remove_own_files
        cmp     byte [ans_fail], 0
        je      .code
        call    write_fail_file
.code:  call    refresh_listings
        mov     al, [ans_exit]
        mov     ah, 4Ch
        int     21h

no_answer:
        call    uart_close
        call    remove_own_files
        cmp     byte [silent], 0
        je      .unclaimed
        ; The bridge took the request and went silent: its ID.RUN is taken
        ; back too, so that a bridge started later answers nobody.
        mov     si, ext_run
        call    delete_ext
        mov     si, msg_silent1
        call    puts_err
        call    spool_only
        mov     si, spool
        call    puts_err
        mov     si, msg_silent2
        call    puts_err
        cmp     byte [check_mode], 0
        jne     exit_one
        jmp     fail_exit
.unclaimed:
        cmp     byte [check_mode], 0
        je      .m
        jmp     check_no_answer
.m:     mov     si, msg_no_answer1
        call    puts_err
        call    spool_only
        mov     si, spool
        call    puts_err
        mov     si, msg_no_answer2
        call    puts_err
        cmp     byte [check_mode], 0
        jne     exit_one
        jmp     fail_exit

fail_spool:
        mov     si, msg_spool_bad
        call    puts_err
        call    spool_only
        mov     si, spool
        call    puts_err
        mov     si, crlf
        call    puts_err
fail_exit:
        call    write_fail_file
        call    refresh_listings
exit_one:
        mov     ax, 4C01h
        int     21h

; SIFTGATE /CHECK without an answer tells apart, by the bridge's sign of
; life SGTBRIDG.LIV in the spool (rewritten at least once a second while a
; bridge watches it, removed when it stops): a bridge that lives there but
; cannot take requests (it cannot write the spool), one that stopped, and no
; bridge at all on this directory, where DOSBox's MOUNT names the host
; directory the emulator sees, for the sysop to hold against sgtbridge's
; spool and SGT_DRIVES.
check_no_answer:
        mov     di, mark_last
        call    read_marker
        jcxz    .none
        mov     si, msg_check_stuck
        cmp     cx, [mark_first_len]
        jne     .say
        mov     si, mark_first
        mov     di, mark_last
        repe    cmpsb
        mov     si, msg_check_stuck
        jne     .say
        mov     si, msg_check_stopped
        jmp     .say
.none:  mov     si, msg_check_none
.say:   push    si
        mov     si, msg_check_head
        call    puts_err
        mov     di, [spool_end]
        mov     al, [di]
        push    ax
        call    spool_only
        mov     si, spool
        call    puts_err
        pop     ax
        mov     di, [spool_end]
        mov     [di], al                ; the spool file names again
        pop     si
        push    si
        call    puts_err
        pop     si
        cmp     si, msg_check_none
        jne     exit_one
        call    show_mount
        mov     si, msg_check_none2
        call    puts_err
        jmp     exit_one

; The spool's SGTBRIDG.LIV (at most LIVE_BYTES) into DI; CX its length, 0
; when it is not there.
read_marker:
        push    di
        mov     si, spool
        mov     di, spool2
        mov     cx, [id_at]
        sub     cx, spool
        rep     movsb
        mov     si, name_marker
        call    copyz
        pop     di
        mov     dx, spool2
        jmp     read_small

; Up to LIVE_BYTES of the file named at DX into DI; CX the bytes read (0
; when it does not open).
read_small:
        xor     cx, cx
        mov     ax, 3D00h
        int     21h
        jc      .r
        mov     bx, ax
        mov     dx, di
        mov     cx, LIVE_BYTES
        mov     ah, 3Fh
        int     21h
        jnc     .got
        xor     ax, ax
.got:   push    ax
        mov     ah, 3Eh
        int     21h
        pop     cx
.r:     ret

; Under DOSBox, the line of its MOUNT that names the spool's drive ("Drive C
; is mounted as local directory /srv/bbs/"), shown as the emulator's word.
show_mount:
        mov     si, env_comspec
        mov     di, combuf
        mov     cx, 3
        call    get_env
        mov     al, 'Z'
        jc      .z
        cmp     byte [combuf + 1], ':'
        jne     .z
        mov     al, [combuf]
.z:     and     al, 0DFh
        mov     [mount_path], al
        mov     dx, mount_path
        mov     di, buffer
        call    read_small
        mov     si, buffer
        call    dosbox_stub
        jc      .r
        ; its output into the spool as ID.MNT
        mov     si, ext_mnt
        call    set_ext
        mov     dx, spool
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .r
        mov     [nul_handle], ax
        mov     si, mount_path
        mov     di, rescan_path
        call    copyz
        mov     byte [rescan_tail], 0
        mov     byte [rescan_tail + 1], 13
        call    run_child
        mov     si, ext_mnt
        call    set_ext
        mov     dx, spool
        mov     ax, 3D00h
        int     21h
        jc      .gone
        mov     bx, ax
        mov     dx, answer
        mov     cx, ANSWER_SIZE - 1
        mov     ah, 3Fh
        int     21h
        jnc     .read
        xor     ax, ax
.read:  mov     di, answer
        add     di, ax
        mov     byte [di], 0
        mov     ah, 3Eh
        int     21h
        ; MOUNT lists one drive a row: the letter and six blanks at the
        ; start of a row (the dashes before the first end without a line
        ; end), then what it is mounted as, then the label.
        mov     al, [spool]
        and     al, 0DFh
        mov     [msg_check_mount + 17], al
        mov     si, answer
.find:  mov     al, [si]
        or      al, al
        jz      .gone
        cmp     al, [msg_check_mount + 17]
        jne     .on
        cmp     si, answer
        je      .row
        cmp     byte [si - 1], 10
        je      .row
        cmp     byte [si - 1], '-'
        jne     .on
.row:   mov     di, si
        inc     di
        mov     cx, 6
.blank: cmp     byte [di], ' '
        jne     .on
        inc     di
        loop    .blank
        jmp     .found
.on:    inc     si
        jmp     .find
.found: mov     si, di                  ; what it is mounted as
.end:   mov     al, [di]
        cmp     al, 13
        je      .trim
        cmp     al, 10
        je      .trim
        or      al, al
        je      .trim
        inc     di
        jmp     .end
.trim:  call    trim_blanks
        mov     bx, di                  ; the label is the last word
.label: cmp     di, si
        jbe     .whole
        cmp     byte [di - 1], ' '
        je      .cut
        dec     di
        jmp     .label
.whole: mov     di, bx
.cut:   call    trim_blanks
        cmp     di, si
        jne     .say
        mov     di, bx
.say:   mov     word [di], 0A0Dh
        mov     byte [di + 2], 0
        push    si
        mov     si, msg_check_mount
        call    puts_err
        pop     si
        call    puts_err
.gone:  mov     si, ext_mnt
        call    delete_ext
.r:     ret

; DI back over the blanks before it, not below SI.
trim_blanks:
.c:     cmp     di, si
        jbe     .r
        cmp     byte [di - 1], ' '
        jne     .r
        dec     di
        jmp     .c
.r:     ret

; The spool buffer cut back to the directory SGTSPOOL named.
spool_only:
        mov     di, [spool_end]
        mov     byte [di], 0
        ret

; --- Command tail -----------------------------------------------------------

; check_mode = 1 when the tail, blanks aside, is /CHECK (any case).
check_switch:
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.skip:  jcxz    .no
        cmp     byte [si], ' '
        je      .next
        cmp     byte [si], 9
        jne     .word
.next:  inc     si
        dec     cx
        jmp     .skip
.word:  cmp     cx, 6
        jb      .no
        mov     di, word_check
        mov     bx, 6
.cmp:   mov     al, [si]
        and     al, 0DFh                ; upper case ('/' stays '/' once masked back)
        cmp     byte [di], '/'
        jne     .letter
        mov     al, [si]
.letter:
        cmp     al, [di]
        jne     .no
        inc     si
        inc     di
        dec     cx
        dec     bx
        jnz     .cmp
.rest:  jcxz    .yes
        cmp     byte [si], ' '
        je      .r
        cmp     byte [si], 9
        jne     .no
.r:     inc     si
        dec     cx
        jmp     .rest
.yes:   mov     byte [check_mode], 1
.no:    ret

; --- Environment ------------------------------------------------------------

; Finds NAME= (SI, zero-terminated, with the '=') in the environment and
; copies at most CX-1 bytes of its value to DI, zero-terminated. CF when
; absent or empty.
get_env:
        push    es
        mov     es, [psp_env]
        xor     bx, bx
.entry: cmp     byte [es:bx], 0
        je      .absent
        push    si
        mov     dx, bx
.cmp:   lodsb
        or      al, al
        jz      .found
        cmp     al, [es:bx]
        jne     .skip
        inc     bx
        jmp     .cmp
.skip:  pop     si
        mov     bx, dx
.tonul: cmp     byte [es:bx], 0
        je      .nextentry
        inc     bx
        jmp     .tonul
.nextentry:
        inc     bx
        jmp     .entry
.found: pop     si
        dec     cx
        cmp     byte [es:bx], 0
        je      .absent
.copy:  mov     al, [es:bx]
        or      al, al
        jz      .done
        jcxz    .done
        mov     [di], al
        inc     di
        inc     bx
        dec     cx
        jmp     .copy
.done:  mov     byte [di], 0
        pop     es
        clc
        ret
.absent:
        pop     es
        stc
        ret

; --- Spool names ------------------------------------------------------------

; Picks an id (the tick count in hexadecimal, counted on while names are
; taken) and creates ID.TMP with create-new, so that two nodes never hold
; the same id. CF when the spool cannot be written.
make_id:
        push    ds
        mov     ax, BDA
        mov     ds, ax
        mov     dx, [6Ch]
        mov     cx, [6Eh]
        pop     ds
        mov     [id_low], dx
        mov     [id_high], cx
        ; Nodes started in the same tick still start from different ids:
        ; the node directory's name is mixed into the high word.
        mov     si, curdir
        xor     dl, dl
        mov     ah, 47h
        int     21h
        mov     si, curdir
        xor     bx, bx
        mov     cl, 5
.hash:  lodsb
        or      al, al
        jz      .hashed
        rol     bx, cl
        xor     bl, al
        jmp     .hash
.hashed:
        xor     [id_high], bx
        mov     byte [tries], 32
.try:   mov     di, [id_at]
        mov     ax, [id_high]
        call    hex4
        mov     ax, [id_low]
        call    hex4
        mov     byte [di], 0
        ; an id whose request or answer still lies in the spool is taken
        mov     si, ext_req
        call    name_exists
        jnc     .next
        mov     si, ext_run
        call    name_exists
        jnc     .next
        mov     si, ext_ans
        call    name_exists
        jnc     .next
        mov     si, ext_tmp
        call    set_ext
        mov     dx, spool
        xor     cx, cx
        mov     ah, 5Bh                 ; create new file
        int     21h
        jnc     .made
        cmp     ax, 50h                 ; file exists
        jne     .fail
.next:  add     word [id_low], 1
        adc     word [id_high], 0
        dec     byte [tries]
        jnz     .try
.fail:  stc
        ret
.made:  mov     [handle], ax
        clc
        ret

; The spool name with extension SI (".XXX", zero-terminated) in spool.
set_ext:
        mov     di, [id_at]
        add     di, ID_DIGITS
.c:     lodsb
        stosb
        or      al, al
        jnz     .c
        ret

; Renames the spool file named in spool to the same name with the extension
; at SI, the one step that makes a file visible under its final name. spool
; then holds the new name and spool2 the old one; CF when DOS refused.
rename_spool_to:
        push    si
        mov     si, spool
        mov     di, spool2
        call    copyz
        pop     si
        call    set_ext
        push    es
        push    ds
        pop     es
        mov     dx, spool2
        mov     di, spool
        mov     ah, 56h
        int     21h
        pop     es
        ret

; CF clear when the spool file with extension SI opens (then it is closed).
name_exists:
        call    set_ext
        mov     dx, spool
        mov     ax, 3D00h
        int     21h
        jc      .no
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        clc
        ret
.no:    stc
        ret

delete_ext:
        call    set_ext
        mov     dx, spool
        mov     ah, 41h
        int     21h
        ret

; --- The request ------------------------------------------------------------

write_request:
        mov     di, buffer
        mov     si, req_head
        call    append
        ; DRIVE
        mov     ah, 19h
        int     21h
        add     al, 'A'
        stosb
        mov     si, crlf
        call    append
        ; DIRECTORY
        mov     si, req_dir
        call    append
        mov     al, '\'
        stosb
        push    di
        mov     si, curdir
        xor     dl, dl
        mov     ah, 47h
        int     21h
        pop     di
        mov     si, curdir
        call    append
        mov     si, crlf
        call    append
        ; PORT
        mov     si, req_port
        call    append
        mov     al, [port_digit]
        stosb
        mov     al, ' '
        stosb
        mov     ax, [port_base]
        call    hex4
        mov     si, crlf
        call    append
        ; VIDEO
        mov     si, req_video
        call    append
        mov     ah, 0Fh
        int     10h
        mov     [video_mode], al
        call    hex2
        mov     si, crlf
        call    append
        ; SPOOL (without the backslash the prefix added)
        mov     si, req_spool
        call    append
        mov     si, spool
        mov     bx, [id_at]
        dec     bx
        cmp     bx, spool
        jbe     .whole
        mov     byte [bx], 0
        call    append
        mov     byte [bx], '\'
        jmp     .sp
.whole: call    append
.sp:    mov     si, crlf
        call    append
        ; TAIL, byte for byte
        mov     si, req_tail
        call    append
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
        cmp     cx, MAX_TAIL_BYTES
        jbe     .t
        mov     cx, MAX_TAIL_BYTES
.t:     rep     movsb
        mov     si, crlf
        call    append
        mov     si, req_end
        call    append
        ; write, close, then rename ID.TMP to ID.REQ: visible only when whole
        mov     cx, di
        sub     cx, buffer
        mov     dx, buffer
        mov     bx, [handle]
        mov     ah, 40h
        int     21h
        jc      .bad
        cmp     ax, cx
        jne     .bad
        mov     ah, 3Eh
        int     21h
        jc      .bad2
        mov     si, ext_tmp
        call    set_ext
        mov     si, ext_req
        call    rename_spool_to
        jc      .bad2
        clc
        ret
.bad:   mov     ah, 3Eh
        int     21h
.bad2:  mov     si, ext_tmp
        call    delete_ext
        stc
        ret

write_check_file:
        mov     di, chkname
        mov     si, [id_at]
        mov     cx, ID_DIGITS
        rep     movsb
        mov     si, ext_chk
        call    append
        mov     byte [di], 0
        mov     dx, chkname
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .r
        mov     bx, ax
        mov     di, buffer
        mov     si, chk_head
        call    append
        mov     si, [id_at]
        mov     cx, ID_DIGITS
        rep     movsb
        mov     si, crlf
        call    append
        mov     cx, di
        sub     cx, buffer
        mov     dx, buffer
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
.r:     ret

; --- Waiting ----------------------------------------------------------------

ticks:  push    ds
        mov     ax, BDA
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        ret

; Waits until the answer is there (CF clear). CF when no bridge took the
; request in time (the request is withdrawn) or the bridge went away.
wait_answer:
        call    ticks
        mov     [wait_start], ax
.claim: mov     si, ext_ans
        call    name_exists
        jnc     .ok
        mov     si, ext_req
        call    name_exists
        jc      .took
        call    ticks
        sub     ax, [wait_start]
        cmp     ax, CLAIM_WAIT_TICKS
        jb      .claim
        ; withdrawn when it is still ours to delete; if the bridge took it
        ; in the meantime, its answer is awaited as usual
        mov     si, ext_req
        call    delete_ext
        jnc     .gone
.took:  call    ticks
        mov     [life_tick], ax
        mov     word [silence], 0
        mov     word [life_len], 0
.taken: call    relay
        mov     si, ext_ans
        call    name_exists
        jnc     .ok
        mov     si, ext_run
        call    name_exists
        jc      .ended
        call    watch_life
        jnc     .taken
        mov     byte [silent], 1
        ; a last look: the answer may have come in the meantime
        mov     si, ext_ans
        call    name_exists
        jnc     .ok
        stc
        ret
.ended:
        ; no longer running: the answer must be there now
        mov     si, ext_ans
        call    name_exists
        jnc     .ok
.gone:  stc
        ret
.ok:    clc
        ret

; CF when sgtbridge has shown no sign of life for LIVE_SILENCE_TICKS: ID.LIV
; is read once a tick and compared with what it held before. Ticks are
; counted as the BIOS counter changes, so its reset at midnight is one tick
; like any other, and a slow loop makes the bound longer, never shorter.
watch_life:
        call    ticks
        cmp     ax, [life_tick]
        je      .alive
        mov     [life_tick], ax
        inc     word [silence]
        mov     si, ext_liv
        call    set_ext
        mov     dx, spool
        mov     di, life_now
        call    read_small
        jcxz    .check
        cmp     cx, [life_len]
        jne     .changed
        mov     si, life_now
        mov     di, life_last
        push    cx
        repe    cmpsb
        pop     cx
        je      .check
.changed:
        mov     [life_len], cx
        mov     si, life_now
        mov     di, life_last
        rep     movsb
        mov     word [silence], 0
.check: cmp     word [silence], LIVE_SILENCE_TICKS
        jae     .dead
.alive: clc
        ret
.dead:  stc
        ret

; --- The emulator's listings ------------------------------------------------

; DOSBox keeps its own listing of each mounted directory that a DOS program
; has looked at, and does not see what the host changed there since: the
; result files the pass wrote, the upload it moved to holding or renamed, a
; new reject listing. Opening a file by its name works, but DIR, IF EXIST and
; a find-first see the old listing. Its program RESCAN drops the listings of
; one drive; it is run here for every drive there is, before this program
; ends, so that the board sees what the pass left whatever it looks at first.
; It is looked for on COMSPEC's drive, then Z:, and run only when it is
; DOSBox's own (see RESCAN_PROBE); elsewhere (dosemu2, DOS) nothing is run.
refresh_listings:
        cmp     byte [check_mode], 0
        jne     .r
        mov     si, env_comspec
        mov     di, combuf
        mov     cx, 3
        call    get_env
        jc      .z
        cmp     byte [combuf + 1], ':'
        jne     .z
        mov     al, [combuf]
        call    rescan_drives
        jnc     .r
.z:     mov     al, 'Z'
        call    rescan_drives
.r:     ret

; RESCAN from drive AL (a letter) for every drive A: to Y: that answers;
; CF when that drive holds no DOSBox RESCAN.
rescan_drives:
        and     al, 0DFh
        cmp     al, 'A'
        jb      .no
        cmp     al, 'Z'
        ja      .no
        mov     [rescan_path], al
        mov     dx, rescan_path
        mov     ax, 3D00h
        int     21h
        jc      .no
        mov     bx, ax
        mov     dx, buffer
        mov     cx, RESCAN_PROBE
        mov     ah, 3Fh
        int     21h
        jnc     .read
        xor     ax, ax
.read:  push    ax
        mov     ah, 3Eh
        int     21h
        pop     cx
        mov     si, buffer
        call    dosbox_stub
        jc      .no
        mov     byte [rescan_tail + 2], 'A'
.drive: mov     dl, [rescan_tail + 2]
        sub     dl, 'A' - 1
        mov     ah, 36h                 ; free space: FFFFh for no such drive
        int     21h
        cmp     ax, 0FFFFh
        je      .next
        call    run_rescan
.next:  inc     byte [rescan_tail + 2]
        cmp     byte [rescan_tail + 2], 'Z'
        jb      .drive
        clc
        ret
.no:    stc
        ret

; CF clear when the CX bytes at SI hold DOSBox's call into the emulator.
dosbox_stub:
.probe: cmp     cx, 2
        jb      .no
        cmp     word [si], 38FEh
        je      .yes
        inc     si
        dec     cx
        jmp     .probe
.yes:   clc
        ret
.no:    stc
        ret

; EXECs rescan_path with rescan_tail, its standard output on NUL (its
; message would stand on the pass's screen).
run_rescan:
        mov     dx, name_nul
        mov     ax, 3D01h
        int     21h
        jnc     .nul
        xor     ax, ax
.nul:   mov     [nul_handle], ax
; The same with standard output on the handle nul_handle (0: as it is),
; which is closed afterwards.
run_child:
        mov     word [saved_out], 0FFFFh
        mov     bx, [nul_handle]
        or      bx, bx
        jz      .exec
        mov     bx, 1
        mov     ah, 45h
        int     21h
        jc      .exec
        mov     [saved_out], ax
        mov     bx, [nul_handle]
        mov     cx, 1
        mov     ah, 46h
        int     21h
.exec:  mov     word [exec_block], 0
        mov     word [exec_block + 2], rescan_tail
        mov     [exec_block + 4], cs
        mov     word [exec_block + 6], blank_fcb
        mov     [exec_block + 8], cs
        mov     word [exec_block + 10], blank_fcb
        mov     [exec_block + 12], cs
        mov     [saved_sp], sp
        mov     dx, rescan_path
        mov     bx, exec_block
        mov     ax, 4B00h
        int     21h
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, ax
        mov     es, ax
        cld
        mov     bx, [saved_out]
        cmp     bx, 0FFFFh
        je      .close
        mov     cx, 1
        mov     ah, 46h
        int     21h
        mov     bx, [saved_out]
        mov     ah, 3Eh
        int     21h
.close: mov     bx, [nul_handle]
        or      bx, bx
        jz      .r
        mov     ah, 3Eh
        int     21h
        mov     word [nul_handle], 0
.r:     ret

; --- The answer -------------------------------------------------------------

; Reads ID.ANS: "SGTANSWER 1", "EXIT n", "FAIL d", then lines to show.
read_answer:
        mov     byte [ans_exit], 1
        mov     byte [ans_fail], 1
        mov     word [ans_text], 0
        mov     si, ext_ans
        call    set_ext
        mov     dx, spool
        mov     ax, 3D00h
        int     21h
        jc      .r
        mov     bx, ax
        mov     dx, answer
        mov     cx, ANSWER_SIZE - 1
        mov     ah, 3Fh
        int     21h
        jnc     .got
        xor     ax, ax
.got:   mov     di, answer
        add     di, ax
        mov     byte [di], 0
        mov     ah, 3Eh
        int     21h
        mov     si, answer
        mov     di, ans_magic
        call    prefix
        jc      .r
        call    next_line
        mov     di, word_exit
        call    prefix
        jc      .r
        xor     bx, bx
.num:   mov     al, [si]
        sub     al, '0'
        cmp     al, 9
        ja      .numend
        xor     ah, ah
        push    ax
        mov     ax, 10
        mul     bx
        pop     bx
        add     bx, ax
        inc     si
        jmp     .num
.numend:
        mov     [ans_exit], bl
        call    next_line
        mov     di, word_fail
        call    prefix
        jc      .r
        mov     al, [si]
        sub     al, '0'
        mov     [ans_fail], al
        call    next_line
        mov     [ans_text], si
.r:     ret

; CF clear and SI past it when the text at SI begins with DI's (zero-terminated).
prefix:
.c:     mov     al, [di]
        or      al, al
        jz      .yes
        cmp     al, [si]
        jne     .no
        inc     si
        inc     di
        jmp     .c
.yes:   clc
        ret
.no:    stc
        ret

next_line:
.c:     lodsb
        or      al, al
        jz      .end
        cmp     al, 10
        jne     .c
        ret
.end:   dec     si
        ret

show_answer_text:
        mov     si, [ans_text]
        or      si, si
        jz      .r
        call    puts_err
.r:     ret

; A screen file of the pass (extension SI: ID.SCN while it runs, ID.SCR at
; its end) into video memory (B000h in mode 7, else B800h, at the displayed
; page), and the cursor where it stood; the file is taken (deleted).
load_screen:
        push    si
        call    set_ext
        mov     dx, spool
        mov     ax, 3D00h
        int     21h
        jc      .r
        mov     bx, ax
        mov     dx, buffer
        mov     cx, SCREEN_FRAME_BYTES
        mov     ah, 3Fh
        int     21h
        pushf
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     ax
        popf
        pop     si
        push    ax
        pushf
        call    delete_ext
        popf
        pop     ax
        jc      .r2
        cmp     ax, SCREEN_FRAME_BYTES
        jne     .r2
        mov     ah, 0Fh
        int     10h
        mov     [video_mode], al
        mov     [video_page], bh
        mov     dx, 0B800h
        cmp     al, 7
        jne     .seg
        mov     dx, 0B000h
.seg:   push    es
        mov     ax, BDA
        mov     es, ax
        mov     di, [es:4Eh]
        mov     es, dx
        mov     si, buffer
        mov     cx, SCREEN_BYTES / 2
        rep     movsw
        pop     es
        mov     dh, [buffer + SCREEN_CURSOR_ROW]
        mov     dl, [buffer + SCREEN_CURSOR_COLUMN]
        mov     bh, [video_page]
        mov     ah, 02h
        int     10h
.r2:    ret
.r:     pop     si
        ret

remove_own_files:
        mov     si, own_exts
.each:  cmp     byte [si], 0
        je      .done
        push    si
        call    delete_ext
        pop     si
        add     si, 5
        jmp     .each
.done:
        cmp     byte [check_mode], 0
        je      .r
        mov     dx, chkname
        mov     ah, 41h
        int     21h
.r:     ret

; PCBFAIL.TXT in the current (node) directory, as the tester writes it, and
; no PCBPASS.TXT beside it: an upload nobody tested is never passed.
write_fail_file:
        mov     dx, name_pass
        mov     ah, 41h
        int     21h
        mov     dx, name_fail
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .r
        mov     bx, ax
        mov     dx, fail_text
        mov     cx, 3
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
.r:     ret

; --- While the pass runs ----------------------------------------------------

; Moves what waits in either direction: the pass's screen, keys typed here,
; bytes for the caller and from the caller, and a lost carrier.
relay:
        mov     si, ext_scn
        call    load_screen
        call    relay_keys
        cmp     byte [uart_on], 0
        je      .r
        call    relay_rx
        call    relay_tx
        call    relay_carrier
.r:     ret

relay_keys:
.more:  cmp     word [keylen], KEYS_SIZE
        jae     .send
        mov     ah, 01h
        int     16h
        jz      .send
        xor     ah, ah
        int     16h
        mov     bx, [keylen]
        mov     [keybuf + bx], ax
        add     word [keylen], 2
        jmp     .more
.send:  mov     cx, [keylen]
        jcxz    .r
        mov     si, ext_key
        call    name_exists
        jnc     .r
        mov     si, ext_key_tmp
        mov     bx, ext_key
        mov     dx, keybuf
        mov     cx, [keylen]
        call    publish
        jc      .r
        mov     word [keylen], 0
.r:     ret

relay_rx:
        mov     dx, [port_base]
        uart_reg UART_THR, UART_LSR
.more:  cmp     word [rxlen], RX_SIZE
        jae     .send
        in      al, dx
        test    al, LSR_DATA_READY
        jz      .send
        uart_reg UART_LSR, UART_RBR
        in      al, dx
        uart_reg UART_RBR, UART_LSR
        mov     bx, [rxlen]
        mov     [rxbuf + bx], al
        inc     word [rxlen]
        jmp     .more
.send:  mov     cx, [rxlen]
        jcxz    .r
        mov     si, ext_rx
        call    name_exists
        jnc     .r
        mov     si, ext_rx_tmp
        mov     bx, ext_rx
        mov     dx, rxbuf
        mov     cx, [rxlen]
        call    publish
        jc      .r
        mov     word [rxlen], 0
.r:     ret

; Takes the next ID.TXB when the last is out, and sends what the
; transmitter takes now, without waiting for it.
relay_tx:
        mov     ax, [txpos]
        cmp     ax, [txlen]
        jb      .send
        mov     si, ext_tx
        call    set_ext
        mov     dx, spool
        mov     ax, 3D00h
        int     21h
        jc      .r
        mov     bx, ax
        mov     dx, txbuf
        mov     cx, TX_SIZE
        mov     ah, 3Fh
        int     21h
        jnc     .got
        xor     ax, ax
.got:   mov     [txlen], ax
        mov     word [txpos], 0
        mov     ah, 3Eh
        int     21h
        mov     si, ext_tx
        call    delete_ext
.send:  mov     dx, [port_base]
        uart_reg UART_THR, UART_LSR
.byte:  mov     bx, [txpos]
        cmp     bx, [txlen]
        jae     .r
        in      al, dx
        test    al, LSR_THRE
        jz      .r
        uart_reg UART_LSR, UART_THR
        mov     al, [txbuf + bx]
        out     dx, al
        mov     byte [tx_sent], 1
        uart_reg UART_THR, UART_LSR
        inc     word [txpos]
        jmp     .byte
.r:     ret

; The rest of the caller's bytes, once the pass has ended: a line that stops
; taking them is given up after about a second.
flush_tx:
        cmp     byte [uart_on], 0
        je      .r
        call    ticks
        mov     [wait_start], ax
.more:  call    relay_tx
        mov     ax, [txpos]
        cmp     ax, [txlen]
        jb      .wait
        mov     si, ext_tx
        call    name_exists
        jc      .r
.wait:  call    ticks
        sub     ax, [wait_start]
        cmp     ax, 18
        jb      .more
        ret
        ; and the last byte out of the transmitter's shift register
.r:     cmp     byte [uart_on], 0
        je      .done
        mov     dx, [port_base]
        uart_reg UART_THR, UART_LSR
.temt:  in      al, dx
        test    al, LSR_TEMT
        jnz     .done
        call    ticks
        sub     ax, [wait_start]
        cmp     ax, 18
        jb      .temt
        ; An emulator passes the bytes on from a buffer of its own (DOSBox's
        ; null-modem port every few milliseconds): a caller who got bytes
        ; gets the last of them before this program ends.
.done:  cmp     byte [tx_sent], 0
        je      .end
        call    ticks
        mov     [wait_start], ax
.linger:
        call    ticks
        sub     ax, [wait_start]
        cmp     ax, 2
        jb      .linger
.end:   ret

; The caller's line is lost when a line that showed the caller falls: DCD
; on a modem (a real port under dosemu2), DSR on DOSBox's null-modem port
; (with transparent:1 it raises DSR and never DCD; with usedtr:1 DCD stays
; up after the caller has gone and only DSR falls). A line counts once it has
; been seen up. The bridge then hangs up the pass's line.
relay_carrier:
        cmp     byte [carrier_lost], 0
        jne     .r
        mov     dx, [port_base]
        uart_reg UART_THR, UART_MSR
        in      al, dx
        and     al, MSR_DCD | MSR_DSR
        or      [carrier_seen], al
        not     al
        and     al, [carrier_seen]
        jz      .r
        mov     si, ext_hup_tmp
        mov     bx, ext_hup
        mov     dx, fail_text
        mov     cx, 1
        call    publish
        jc      .r
        mov     byte [carrier_lost], 1
.r:     ret

; Writes CX bytes at DX as the spool file with extension SI (temporary),
; then renames it to extension BX; CF when it could not be done.
publish:
        push    bx
        push    cx
        push    dx
        call    set_ext
        mov     dx, spool
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        pop     dx
        pop     cx
        jc      .fail
        mov     bx, ax
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        pop     si
        call    rename_spool_to
        jnc     .ok
        mov     dx, spool2
        mov     ah, 41h
        int     21h
        stc
.ok:    ret
.fail:  pop     bx
        stc
        ret

; The caller's UART for polled use while the pass runs: its interrupt off
; (PCBoard's handler, if it left one, must not take the caller's bytes),
; DTR, RTS and OUT2 up; a divisor nobody set becomes 115200 baud, 8N1.
; uart_close gives back the interrupt enable and modem control as found.
uart_open:
        mov     dx, [port_base]
        or      dx, dx
        jz      .r
        uart_reg UART_THR, UART_IER
        in      al, dx
        mov     [saved_ier], al
        xor     al, al
        out     dx, al
        uart_reg UART_IER, UART_MCR
        in      al, dx
        mov     [saved_mcr], al
        or      al, MCR_DTR | MCR_RTS | MCR_OUT2
        out     dx, al
        uart_reg UART_MCR, UART_LCR
        in      al, dx
        mov     ah, al
        or      al, LCR_DLAB
        out     dx, al
        uart_reg UART_LCR, UART_DLL
        in      al, dx
        mov     bl, al
        uart_reg UART_DLL, UART_DLM
        in      al, dx
        or      bl, al
        jnz     .set
        mov     al, DIVISOR_115200 >> 8
        out     dx, al
        uart_reg UART_DLM, UART_DLL
        mov     al, DIVISOR_115200 & 0FFh
        out     dx, al
        mov     ah, LCR_8N1
        uart_reg UART_DLL, UART_DLM
.set:   uart_reg UART_DLM, UART_LCR
        mov     al, ah
        and     al, 0FFh ^ LCR_DLAB
        jnz     .lcr
        mov     al, LCR_8N1
.lcr:   out     dx, al
        mov     byte [uart_on], 1
.r:     ret

uart_close:
        cmp     byte [uart_on], 0
        je      .r
        mov     dx, [port_base]
        uart_reg UART_THR, UART_IER
        mov     al, [saved_ier]
        out     dx, al
        uart_reg UART_IER, UART_MCR
        mov     al, [saved_mcr]
        out     dx, al
        mov     byte [uart_on], 0
.r:     ret

; --- Text -------------------------------------------------------------------

; Appends the zero-terminated text at SI at DI (DI moves on, no terminator).
append:
.c:     lodsb
        or      al, al
        jz      .r
        stosb
        jmp     .c
.r:     ret

copyz:  lodsb
        stosb
        or      al, al
        jnz     copyz
        ret

; DI to the terminating zero of the text at DI.
strend:
.c:     cmp     byte [di], 0
        je      .r
        inc     di
        jmp     .c
.r:     ret

; The zero-terminated text at SI on standard error (always the console).
puts_err:
        mov     dx, si
        mov     di, si
        call    strend
        mov     cx, di
        sub     cx, dx
        mov     bx, 2
        mov     ah, 40h
        int     21h
        ret

hex4:   push    ax
        mov     al, ah
        call    hex2
        pop     ax
hex2:   push    ax
        mov     cl, 4
        shr     al, cl
        call    .digit
        pop     ax
        and     al, 0Fh
.digit: and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .d
        add     al, 7
.d:     stosb
        ret

; --- Data -------------------------------------------------------------------

env_spool       db      'SGTSPOOL=', 0
env_com         db      'SGTCOM=', 0
word_check      db      '/CHECK'
ext_tmp         db      EXT_TMP, 0
ext_run         db      EXT_RUN, 0
ext_chk         db      EXT_CHK, 0
; Every file of this request the DOS side removes at its end, 5 bytes each;
; the answer last, since another node may take this id once it is gone.
own_exts:
ext_scr         db      EXT_SCR, 0
ext_req         db      EXT_REQ, 0
ext_scn         db      EXT_SCN, 0
ext_tx          db      EXT_TXB, 0
ext_rx          db      EXT_RXB, 0
ext_key         db      EXT_KEY, 0
ext_hup         db      EXT_HUP, 0
ext_rx_tmp      db      EXT_RXB_TMP, 0
ext_key_tmp     db      EXT_KEY_TMP, 0
ext_hup_tmp     db      EXT_HUP_TMP, 0
ext_liv         db      EXT_LIV, 0
ext_ans         db      EXT_ANS, 0
                db      0
req_head        db      REQ_MAGIC, 13, 10, REQ_DRIVE, ' ', 0
req_dir         db      REQ_DIRECTORY, ' ', 0
req_port        db      REQ_PORT, ' ', 0
req_video       db      REQ_VIDEO, ' ', 0
req_spool       db      REQ_SPOOL, ' ', 0
req_tail        db      REQ_TAIL, 0
req_end         db      REQ_END
crlf            db      13, 10, 0
chk_head        db      CHECK_MAGIC, ' ', 0
ans_magic       db      ANS_MAGIC, 0
word_exit       db      ANS_EXIT, ' ', 0
word_fail       db      ANS_FAIL, ' ', 0
name_pass       db      'PCBPASS.TXT', 0
name_fail       db      'PCBFAIL.TXT', 0
fail_text       db      ' ', 13, 10
msg_no_spool    db      'SIFTGATE: SGTSPOOL is not set: SET SGTSPOOL=C:\SGTSPOOL in AUTOEXEC, and start sgtbridge on the Linux side.', 13, 10, 0
msg_spool_bad   db      'SIFTGATE: cannot write a request into the spool ', 0
msg_no_answer1  db      'SIFTGATE: no answer in ', 0
msg_check_head  db      'SIFTGATE /CHECK: no answer in ', 0
msg_check_none  db      ', and no sgtbridge watches it.', 13, 10, 0
msg_check_none2 db      'Start sgtbridge on the Linux side; if it runs, it watches another directory:', 13, 10
                db      'the emulator', 39, 's mount and sgtbridge', 39, 's spool and SGT_DRIVES disagree.', 13, 10, 0
msg_check_mount db      'In this emulator C: is ', 0
msg_check_stuck db      '.', 13, 10, 'sgtbridge watches this spool but cannot take requests there: it cannot write', 13, 10
                db      'the spool (its journal says why), or runs all the passes it may.', 13, 10, 0
msg_check_stopped db    '.', 13, 10, 'sgtbridge watched this spool but has stopped (its sign of life there no longer', 13, 10
                db      'changes): restart it.', 13, 10, 0
name_marker     db      BRIDGE_MARKER, 0
mount_path      db      'Z:\MOUNT.COM', 0
ext_mnt         db      EXT_MNT, 0
msg_no_answer2  db      ': start sgtbridge on the Linux side.', 13, 10, 0
msg_silent1     db      'SIFTGATE: sgtbridge went silent during the pass in ', 0
msg_silent2     db      ': restart it.', 13, 10, 0
env_comspec     db      'COMSPEC=', 0
rescan_path     db      'Z:\RESCAN.COM', 0
rescan_tail     db      3, ' Z:', 13
name_nul        db      'NUL', 0

BUFFER_SIZE     equ     4096
TX_SIZE         equ     MESSAGE_BYTES
%if BUFFER_SIZE < SCREEN_FRAME_BYTES
%error "the buffer must hold a screen frame"
%endif
RX_SIZE         equ     512
KEYS_SIZE       equ     64
ANSWER_SIZE     equ     2048

        section .bss
bss_start:
psp_env         resw    1
id_at           resw    1
spool_end       resw    1
uart_on         resb    1
saved_ier       resb    1
saved_mcr       resb    1
carrier_seen    resb    1
carrier_lost    resb    1
tx_sent         resb    1
txpos           resw    1
txlen           resw    1
rxlen           resw    1
keylen          resw    1
id_low          resw    1
id_high         resw    1
tries           resb    1
handle          resw    1
port_digit      resb    1
port_base       resw    1
video_mode      resb    1
video_page      resb    1
check_mode      resb    1
ans_exit        resb    1
ans_fail        resb    1
ans_text        resw    1
wait_start      resw    1
combuf          resb    4
spool           resb    80
spool2          resb    80
chkname         resb    16
curdir          resb    68
buffer          resb    BUFFER_SIZE
answer          resb    ANSWER_SIZE
txbuf           resb    TX_SIZE
rxbuf           resb    RX_SIZE
keybuf          resb    KEYS_SIZE
silent          resb    1
mark_first_len  resw    1
mark_first      resb    LIVE_BYTES
mark_last       resb    LIVE_BYTES
silence         resw    1
life_tick       resw    1
life_len        resw    1
life_now        resb    LIVE_BYTES
life_last       resb    LIVE_BYTES
saved_out       resw    1
nul_handle      resw    1
saved_sp        resw    1
exec_block      resw    7
blank_fcb       resb    16
                resb    STACK_SIZE
stack_top:
bss_end:
