# Effects that run beside the story as threads.

# Fades the character in while it walks to the middle of the hill; the start parameter is the
# number of frames between steps. A chime rings when it arrives.
*enter
loop 32
  LayerSet path="chara" opacity+=8 x+=5
  Wait frames=@start_int[1]
end
SoundPlay path="chime" file="sounds/chime" count=1 play volume=180
thread end
