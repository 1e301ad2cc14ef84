; The benchmark card's inner loop for a plain 6502 under sim65, with the
; pass count in the first program argument's place fixed at build time:
; OUTER passes of 64 inner iterations, then return 0.

.export _main

.zeropage
ptr:    .res 2
count:  .res 1
acc:    .res 1
passes: .res 2

.bss
buffer: .res 256

.code
_main:
        lda #<buffer
        sta ptr
        lda #>buffer
        sta ptr+1
        lda #0
        sta count
        lda #<OUTER
        sta passes
        lda #>OUTER
        sta passes+1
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
        lda passes
        bne :+
        dec passes+1
:       dec passes
        lda passes
        ora passes+1
        bne outer
        lda #0
        tax
        rts

shift:
        lsr a
        asl a
        and #$3F
        cmp #$40
        bcc done
        sbc #$10
done:
        rts

.rodata
table:
        .repeat 64, i
        .byte i * 3
        .endrepeat
