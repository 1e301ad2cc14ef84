; A processor-bound loop for the benchmark: loads, stores, ALU, branches,
; zero-page, indexed and indirect modes, and a JSR/RTS per pass. Interrupts
; stay disabled; the loop never ends.

.zeropage
ptr:    .res 2
count:  .res 1
acc:    .res 1

.bss
buffer: .res 256

.code
reset:
        sei
        csh
        ldx #$FF
        txs
        lda #<buffer
        sta ptr
        lda #>buffer
        sta ptr+1
        stz count
outer:
        ldx #0
inner:
        lda table,x
        clc
        adc #3
        sta buffer,x
        eor count
        sta acc
        ldy #4
        lda (ptr),y
        and #$7F
        ora acc
        jsr shift
        sta buffer+64,x
        inx
        cpx #64
        bne inner
        inc count
        bra outer

; Always takes the branch: A is below $40 after the AND.
shift:
        lsr a
        asl a
        and #$3F
        cmp #$40
        bcc done
        sbc #$10
done:
        rts

table:
        .repeat 64, i
        .byte i * 3
        .endrepeat

irq:
        rti

.segment "VECTORS"
        .word irq       ; IRQ2 / BRK
        .word irq       ; IRQ1
        .word irq       ; timer
        .word irq       ; NMI
        .word reset     ; reset
