select /* a */ skip 4 [ID] from "T" order by `x` desc; -- end
;;