# The shader library loader stands on the GPU layer.
set(AREA_LIBS platform_gpu)
