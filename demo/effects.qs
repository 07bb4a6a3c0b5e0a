# Effects that run beside the story as threads.

# Fades the character in while it walks to the middle of the hill; the start parameter is the
# number of frames between steps.
*enter
loop 32
  LayerSet path="chara" opacity+=8 x+=5
  Wait frames=@start_int[1]
end
thread end
