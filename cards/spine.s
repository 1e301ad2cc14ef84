; The spine card: the smallest program that exercises the whole path from
; the reset vector to a running timer interrupt. It maps its pages, runs a
; loop of ordinary and HuC6280 instructions, counts timer interrupts, and
; leaves what it found in work RAM (page 1) and a marker in backup RAM.

        .include "hardware.inc"

; Results, as the test reads them from work RAM.
RESULT      = $2300     ; "SPNE" once the start-up has run
TMA_SEEN    = $2304     ; MPR1 read back with TMA ($F8)
SUM_LO      = $2305     ; 1 + 2 + ... + 100 = 5050 = $13BA
SUM_HI      = $2306
SWAPS       = $2307     ; SAX, SAY, SXY, CLA/CLX/CLY check: $5A
COPY        = $2308     ; eight bytes moved by TII from `table`
BITS        = $2310     ; SMB/RMB/BBS/BBR/TST check: $C3
TIMER_SEEN  = $2311     ; the timer count read back while running
DONE        = $2312     ; $01 once 16 timer interrupts have been counted
LOOPS       = $2313     ; main loop passes, low byte (keeps moving)

BACKUP      = $4000     ; bank $F7 mapped at page 2

        .zeropage
ticks:      .res 2      ; timer interrupts, counted by the handler
scratch:    .res 1

        .code
reset:
        sei
        csh
        cld
        ldx     #$FF
        txs
        lda     #BANK_IO
        tam     #$01            ; page 0: I/O
        lda     #BANK_WRAM
        tam     #$02            ; page 1: work RAM
        lda     #BANK_BACKUP
        tam     #$04            ; page 2: backup RAM
        stz     ticks
        stz     ticks+1

        tma     #$02
        sta     TMA_SEEN

        ; 1 + 2 + ... + 100, sixteen bits.
        cla
        sta     SUM_LO
        sta     SUM_HI
        ldx     #100
@sum:   txa
        clc
        adc     SUM_LO
        sta     SUM_LO
        bcc     @nocarry
        inc     SUM_HI
@nocarry:
        dex
        bne     @sum

        ; Register swaps: A=$12 X=$34 Y=$56, then SAX, SAY and SXY leave
        ; A=$56 X=$34 Y=$12; CLA, CLX and CLY must then clear all three.
        lda     #$12
        ldx     #$34
        ldy     #$56
        sax
        say
        sxy
        cmp     #$56
        bne     @badswap
        cpx     #$34
        bne     @badswap
        cpy     #$12
        bne     @badswap
        cla
        clx
        cly
        stx     scratch
        ora     scratch
        sty     scratch
        ora     scratch
        bne     @badswap
        lda     #$5A
        bra     @swapdone
@badswap:
        lda     #$EE
@swapdone:
        sta     SWAPS

        tii     table, COPY, 8

        ; Zero-page bit instructions.
        stz     scratch
        smb7    scratch
        smb0    scratch
        smb1    scratch
        rmb1    scratch         ; scratch = $81
        lda     #$00
        bbs7    scratch, @b7
        ora     #$10            ; wrong path
@b7:    bbr1    scratch, @b1
        ora     #$20            ; wrong path
@b1:    tst     #$80, scratch
        beq     @tstfail
        ora     #$C3
@tstfail:
        sta     BITS

        ; Marker in backup RAM, saved when the run ends.
        lda     #'M'
        sta     BACKUP
        lda     #'R'
        sta     BACKUP+1
        lda     #'V'
        sta     BACKUP+2

        ; Timer: reload 0 (an interrupt every 1,024 cycles), display and IRQ2
        ; interrupts held back by the controller.
        stz     a:TIMER_RELOAD
        lda     #IRQ_BIT_IRQ2 | IRQ_BIT_VDC
        sta     a:IRQ_MASK
        lda     #$01
        sta     a:TIMER_CONTROL

        lda     #'S'
        sta     RESULT
        lda     #'P'
        sta     RESULT+1
        lda     #'N'
        sta     RESULT+2
        lda     #'E'
        sta     RESULT+3
        cli

main:
        inc     LOOPS
        lda     a:TIMER_RELOAD  ; any address of the timer range reads the count
        sta     TIMER_SEEN
        lda     ticks+1
        bne     @done
        lda     ticks
        cmp     #16
        bcc     main
@done:  lda     #$01
        sta     DONE
        bra     main

timer_irq:
        pha
        inc     ticks
        bne     @same
        inc     ticks+1
@same:  sta     a:IRQ_STATUS    ; acknowledge the timer
        pla
        rti

ignore:
        rti

table:  .byte   $01, $23, $45, $67, $89, $AB, $CD, $EF

        .segment "VECTORS"
        .word   ignore          ; IRQ2 / BRK
        .word   ignore          ; IRQ1 (VDC)
        .word   timer_irq       ; timer
        .word   ignore          ; NMI
        .word   reset
