; The debugger's target: a card that does a little of everything the
; debugger watches, on known labels. At reset it writes the colour encoder
; and the sound generator, turns on the vertical-blank interrupt and the
; timer, and runs one BRK and one undefined opcode; then it calls `work`, a
; delay long enough for the timer to land inside it, and counts the calls.
; The vertical-blank handler scrolls the background by its count, the timer's
; counts its own.
;
; RAM: counter, vblanks, ticks in zero page; `buffer` at $2200 takes the
; counter after every call.
.include "hardware.inc"

.zeropage
counter: .res 1
vblanks: .res 1
ticks:   .res 1
status:  .res 1

.bss
buffer:  .res 16

.code
reset:  card_start
        lda #$07
        sta a:IRQ_MASK
        stz a:VCE_ADDR_LO
        stz a:VCE_ADDR_HI
        lda #$3F
        sta a:VCE_DATA_LO
        stz a:VCE_DATA_HI
        stz a:PSG_SELECT
        lda #$FF
        sta a:PSG_MAIN
        st0 #VDC_CR             ; the vertical-blank interrupt
        st1 #$08
        st2 #$00
        lda #$10
        sta a:TIMER_RELOAD
        lda #$01
        sta a:TIMER_CONTROL
        stz counter
        stz vblanks
        stz ticks
        lda #IRQ_BIT_IRQ2       ; the display controller and the timer
        sta a:IRQ_MASK
        cli
        brk
        nop                     ; BRK's signature byte, stepped over by its RTI
oddity: .byte $0B               ; undefined: takes its two cycles
main:   jsr work
after:  inc counter
        lda counter
        sta buffer
        bra main

work:   ldx #0
@loop:  inx
        bne @loop
        rts

irq1:   pha
        lda a:VDC_AR            ; the status, acknowledged
        sta status
        inc vblanks
        st0 #VDC_BXR
        lda vblanks
        sta a:VDC_DATA_LO
        stz a:VDC_DATA_HI
        pla
        rti

timer_irq:
        pha
        sta a:IRQ_STATUS        ; acknowledged
        inc ticks
        pla
        rti

irq2:   rti                     ; where BRK lands
nmi:    rti

.segment "VECTORS"
        .word irq2
        .word irq1
        .word timer_irq
        .word nmi
        .word reset
